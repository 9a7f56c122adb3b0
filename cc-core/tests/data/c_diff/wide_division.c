// 64-bit division and remainder by constants, signed and unsigned, over
// dividends at the edges (0, plus and minus 1, the extremes) and a few in
// between: at -O0 they call the runtime's division, optimised they run
// without one; both print what gcc's build prints.
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

#define MIN64 (-9223372036854775807LL - 1)

#define DIVISORS(X)                                                     \
  X(p2, 2) X(p3, 3) X(p5, 5) X(p7, 7) X(p10, 10) X(p1000, 1000)         \
  X(p31, 2147483647LL) X(p32, 4294967297LL) X(n2, -2) X(n8, -8)         \
  X(min, MIN64) X(big, 9223372036854775783LL) X(n3, -3) X(n5, -5)       \
  X(n7, -7) X(n10, -10) X(n1000, -1000) X(n31, -2147483647LL)           \
  X(n32, -4294967297LL) X(p8, 8) X(nbig, -9223372036854775783LL)

#define FUNCS(n, d)                                                            \
  static long long sdiv_##n(long long x) { return x / (d); }                   \
  static long long srem_##n(long long x) { return x % (d); }                   \
  static unsigned long long udiv_##n(unsigned long long x) {                   \
    return x / (unsigned long long)(d);                                        \
  }                                                                            \
  static unsigned long long urem_##n(unsigned long long x) {                   \
    return x % (unsigned long long)(d);                                        \
  }                                                                            \
  static unsigned long long both_##n(long long x) {                            \
    long long q = x / (d);                                                     \
    long long r = x % (d);                                                     \
    return (unsigned long long)q ^ ((unsigned long long)r << 1);               \
  }
DIVISORS(FUNCS)

static volatile long long dividends[] = {
    0, 1, -1, MIN64, 9223372036854775807LL, MIN64 + 1, 9223372036854775806LL,
    7, -7, 1000, -1001, 4294967296LL, -4294967297LL, 0x123456789ABCDEF0LL,
    -0x0FEDCBA987654321LL, 0x7FFFFFFFLL, 0x80000000LL, 999999999999LL,
    -9223372036854775783LL, 9223372036854775783LL, 0x5555555555555555LL};

int main(void) {
  unsigned i;
  for (i = 0; i < sizeof dividends / sizeof dividends[0]; ++i) {
    long long x = dividends[i];
    show64("x", (unsigned long long)x);
#define SHOW(n, d)                                              \
  show64("sdiv_" #n, (unsigned long long)sdiv_##n(x));          \
  show64("srem_" #n, (unsigned long long)srem_##n(x));          \
  show64("udiv_" #n, udiv_##n((unsigned long long)x));          \
  show64("urem_" #n, urem_##n((unsigned long long)x));          \
  show64("both_" #n, both_##n(x));
    DIVISORS(SHOW)
  }
  return 0;
}
