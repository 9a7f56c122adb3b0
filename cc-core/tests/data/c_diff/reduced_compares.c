// Equality tests of odd multiples, unsigned quotients and power-of-two
// remainders, and wide loads used only narrowed or for one of their bytes,
// over values at the edges of each type.
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

// Each value of src goes through the same fifteen tests, one bit of a mask per test, so the
// printed word tells which compare went wrong. The later loops print narrowed pieces and single
// bytes of wider values. The first two tables are volatile, so their values have to be loaded at
// run time.
static volatile unsigned long src[] = {0, 1, 2, 7, 9, 10, 29, 30, 39, 40, 199, 200, 255, 256,
                                       0x7fffffff, 0x80000000, 0xfffffff6, 0xffffffff};
static volatile unsigned long long wide_src[] = {0, 29, 30, 0xffffffffffffffffULL,
                                                 0x8000000000000000ULL, 0x123456789abcdef0ULL};
static unsigned long words[4] = {0x11223344, 0x8899aabb, 0xfedcba98, 0x01020304};
static unsigned long long longs[2] = {0x0102030405060708ULL, 0xf0e0d0c0b0a09080ULL};
static unsigned short halves[3] = {0x1234, 0xfffe, 0x8001};

int main(void) {
  unsigned i;
  for (i = 0; i < sizeof src / sizeof src[0]; ++i) {
    unsigned long x = src[i];
    long s = (long)x;
    unsigned char c = (unsigned char)x;
    unsigned short h = (unsigned short)x;
    // Puts the 32-bit value in both halves, so 0xffffffff gives all ones and passes the w / 3 test
    // below.
    unsigned long long w = x * 0x100000001ULL;
    unsigned bits = 0;
    bits |= (x / 10 == 3) << 0;
    bits |= (x / 10 != 3) << 1;
    bits |= (c / 100 == 2) << 2;
    bits |= (c / 100 != 5) << 3;
    // 9362 * 7 is 65534, so only an h of 65534 or 65535 passes.
    bits |= (h / 7 == 9362) << 4;
    bits |= (w / 3 == 0x5555555555555555ULL) << 5;
    bits |= (x / 0x80000000UL == 1) << 6;
    bits |= ((long)(short)s * 3 == 21) << 7;
    // The product wraps to 1 only for c == 171, since 171 * 3 is 513.
    bits |= ((unsigned char)(c * 3) == 1) << 8;
    bits |= (x * 5 != 50) << 9;
    bits |= (s % 8 == 0) << 10;
    bits |= ((x + 16) % 8 != 0) << 11;
    bits |= ((s + 4) % 8 == 0) << 12;
    bits |= (w % 1024 == 0) << 13;
    bits |= ((short)h % 4 == 0) << 14;
    show("x", x);
    show("bits", bits);
  }
  for (i = 0; i < sizeof wide_src / sizeof wide_src[0]; ++i) {
    unsigned long long w = wide_src[i];
    // Shifts bind tighter than |, so 30 sets bits 0 and 1, 29 only bit 1, and 0 only bit 2.
    show("w", (unsigned long)((w / 10 == 3) | (w / 10 != 0) << 1 | (w % 16 == 0) << 2));
  }
  for (i = 0; i < 4; ++i) {
    volatile unsigned long *pw = &words[i];
    show("byte", (unsigned char)words[i]);
    show("half", (unsigned short)words[i]);
    show("sbyte", (unsigned long)(long)(signed char)words[i]);
    show("vol", (unsigned char)*pw);
    show("b1", (words[i] >> 8) & 255);
    // Takes bits 24 to 31, 0x11 for the first word.
    show("b0", (words[i] >> 24) & 0xff);
    show("sb2", (unsigned long)(long)(signed char)(words[i] >> 16));
  }
  for (i = 0; i < 2; ++i) {
    show("lw", (unsigned long)longs[i]);
    show("lh", (unsigned short)longs[i]);
    show("lb", (unsigned char)longs[i]);
  }
  for (i = 0; i < 3; ++i) {
    show("hb", (unsigned char)halves[i]);
    show("hh", (unsigned char)(halves[i] >> 8));
  }
  return 0;
}
