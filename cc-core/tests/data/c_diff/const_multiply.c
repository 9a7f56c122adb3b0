// Multiplications by constants of every shape, in 8, 16, 32 and 64 bits,
// signed and unsigned: 0/1 values times a constant, powers of two, 2^k + 1
// and 2^k - 1, two set bits, factors of three and four non-adjacent
// digits, negative factors, and factors the rewrite leaves alone.
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

static volatile long src[] = {0, 1, -1, 2, 3, 127, -128, 255, 0x7fff, -32768, 0xffff,
                              0x12345678, -0x7fffffff - 1, 0x7fffffff, 100003, -99991};
static volatile long long wide[] = {0, 1, -1, 0x123456789abcdefLL, -0x7fffffffffffffffLL - 1,
                                    0x7fffffffffffffffLL, 1000000007LL, -3};
/* Signed products stay in range: no overflow for any factor below. */
static volatile long long small[] = {0, 1, -1, -3, 1000000007LL, -123456789LL, 0x3fffffffLL};

#define INT_FACTORS(X)                                                               \
  X(2) X(3) X(5) X(6) X(7) X(9) X(10) X(11) X(12) X(14) X(15) X(17) X(23) X(25)     \
  X(31) X(45) X(100) X(255) X(257) X(341) X(523) X(1000) X(65535) X(65537)          \
  X(_3) X(_5) X(_6) X(_7) X(_10) X(_11) X(_100) X(_255)
#define _3 (-3)
#define _5 (-5)
#define _6 (-6)
#define _7 (-7)
#define _10 (-10)
#define _11 (-11)
#define _100 (-100)
#define _255 (-255)
#define _8 (-8)
#define _14 (-14)

#define WIDE_FACTORS(X)                                                       \
  X(2) X(3) X(7) X(8) X(10) X(14) X(100) X(1000) X(4294967297LL) X(_3) X(_8) \
  X(_14)
#define HUGE_FACTORS(X) \
  X(0x4000000000000000LL) X(0x7fffffffffffffffLL) X(0x6000000000000000LL) X(0x7fffffff)

int main(void) {
  unsigned i;
  for (i = 0; i < sizeof src / sizeof src[0]; ++i) {
    long x = src[i];
    signed char c = (signed char)x;
    unsigned char uc = (unsigned char)x;
    short s = (short)x == -32768 ? -32767 : (short)x;
    unsigned short us = (unsigned short)x;
    unsigned long u = (unsigned long)x;
    int flag = x < 3;
    int bit = (int)(x & 1);
    show("x", (unsigned long)x);
#define NARROW(k)                                               \
  show("c*" #k, (unsigned long)(signed char)(c * (k)));         \
  show("uc*" #k, (unsigned long)(unsigned char)(uc * (k)));     \
  show("s*" #k, (unsigned long)(short)(s * (k)));               \
  show("us*" #k, (unsigned long)(unsigned short)(us * (k)));    \
  show("l*" #k, (unsigned long)((long)s * (k)));                \
  show("u*" #k, u * (unsigned long)(k));                        \
  show("flag*" #k, (unsigned long)(flag * (k)));                \
  show("bit*" #k, (unsigned long)(bit * (k)));
    INT_FACTORS(NARROW)
  }
  for (i = 0; i < sizeof src / sizeof src[0]; ++i) {
    unsigned long u = (unsigned long)src[i];
    show("u*0x7fffffff", u * 0x7fffffffUL);
    show("u*0xfffffffb", u * 0xfffffffbUL);
  }
  for (i = 0; i < sizeof wide / sizeof wide[0]; ++i) {
    unsigned long long u = (unsigned long long)wide[i];
    show64("x", u);
#define UWIDE(k) show64("ull*" #k, u * (unsigned long long)(k));
    WIDE_FACTORS(UWIDE)
    HUGE_FACTORS(UWIDE)
  }
  for (i = 0; i < sizeof small / sizeof small[0]; ++i) {
    long long x = small[i];
    show64("x", (unsigned long long)x);
#define SWIDE(k) show64("ll*" #k, (unsigned long long)(x * (k)));
    WIDE_FACTORS(SWIDE)
  }
  return 0;
}
