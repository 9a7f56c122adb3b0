// Float and double arithmetic, comparisons, negations, conversions and
// multiplications by 1.0 and -1.0, once on constants the compiler can fold
// and once on the same values read through volatile; the bits of each
// result are printed, so a fold that rounds otherwise than the run-time
// arithmetic shows.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

// Needs unsigned long to be as wide as float, 32 bits here; with a wider long the result would
// include bytes that storing v.f never set.
static unsigned long fbits(float f) {
  union { float f; unsigned long u; } v;
  v.f = f;
  return v.u;
}

static unsigned long long dbits(double d) {
  union { double d; unsigned long long u; } v;
  v.d = d;
  return v.u;
}

// The const locals can be folded, while the volatile operands are loaded at run time, so each XOR
// is 0 when both sides agree bit for bit. Comparing bits instead of values also catches a zero
// with the wrong sign. In the cmp line each side packs six answers: for 1.5 and 0.25 only >, >=
// and != hold, giving 8 + 16 + 32 = 56 on both sides.
#define FLOAT_CASE(NAME, A, B)                                                          \
  static void NAME(void) {                                                              \
    static volatile float va = A, vb = B;                                               \
    static volatile double wa = A, wb = B;                                              \
    const float a = A, b = B;                                                           \
    const double c = A, d = B;                                                          \
    show(#NAME " f+", fbits(a + b) ^ fbits(va + vb));                                   \
    show(#NAME " f-", fbits(a - b) ^ fbits(va - vb));                                   \
    show(#NAME " f*", fbits(a * b) ^ fbits(va * vb));                                   \
    show(#NAME " f/", fbits(a / b) ^ fbits(va / vb));                                   \
    show64(#NAME " d+", dbits(c + d) ^ dbits(wa + wb));                                 \
    show64(#NAME " d-", dbits(c - d) ^ dbits(wa - wb));                                 \
    show64(#NAME " d*", dbits(c * d) ^ dbits(wa * wb));                                 \
    show64(#NAME " d/", dbits(c / d) ^ dbits(wa / wb));                                 \
    show(#NAME " cmp", (unsigned long)((a < b) | (a <= b) << 1 | (a == b) << 2 |          \
                                       (c > d) << 3 | (c >= d) << 4 | (c != d) << 5) ^    \
                           (unsigned long)((va < vb) | (va <= vb) << 1 | (va == vb) << 2 | \
                                           (wa > wb) << 3 | (wa >= wb) << 4 | (wa != wb) << 5)); \
    show(#NAME " neg", fbits(-a) ^ fbits(-va) ^ fbits(a * -1.0f) ^ fbits(va * -1.0f));  \
    show64(#NAME " one", dbits(c * 1.0) ^ dbits(1.0 * wa) ^ dbits(-d) ^ dbits(-wb));    \
    show64(#NAME " ext", dbits((double)a) ^ dbits((double)va) ^ fbits((float)c) ^        \
                             fbits((float)wa));                                          \
    show(#NAME " int", (unsigned long)((int)c ^ (int)wa ^ (unsigned char)(b > 0 ? b : 0) ^ \
                                       (unsigned char)(vb > 0 ? vb : 0)));                \
  }

FLOAT_CASE(small, 1.5, 0.25)
FLOAT_CASE(same, 1.5, 1.5)
FLOAT_CASE(negative, -127.9, 3.0)
FLOAT_CASE(large, 1e30, 7.0)
FLOAT_CASE(zero, 0.0, 2.5)
FLOAT_CASE(thirds, 1.0, 3.0)

static int from_ints(short s, int i) {
  // Bits 0 and 4 ask the same question with the operands swapped, so they must agree. For s = 299
  // and i = -7 the result is 1 + 16 = 17.
  return ((float)s < 300.0f) | ((float)s >= 300.0f) << 1 | ((float)i == 0.0f) << 2 |
         ((double)i > 5.0) << 3 | (300.0f > (float)s) << 4;
}

int main(void) {
  static volatile short vs[] = {-32768, -1, 0, 299, 300, 301, 32767};
  static volatile int vi[] = {0, 5, 6, -7, 0x7fffffff};
  static volatile long long vl = 0x7ff0000000000000LL;
  static volatile unsigned long long vu = 0xffffffffffffffffULL;
  unsigned k;
  small();
  same();
  negative();
  large();
  zero();
  thirds();
  show64("i2f", dbits((double)0x7ff0000000000000LL) ^ dbits((double)vl));
  // A float's 24-bit significand can't hold 64 one bits, so both conversions have to round up to
  // 2^64.
  show("u2f", fbits((float)0xffffffffffffffffULL) ^ fbits((float)vu));
  show("u8", fbits((float)(unsigned char)0x1ff));
  // Both products exceed their type's largest finite value; infinity still compares greater, so
  // the expected result is 1 + 2 = 3.
  show("ovf", (1e308 * 10.0 > 1e308) | (1e38f * 10.0f > 1e38f) << 1);
  // The index into vi wraps, so 301 and 32767 meet 0 and 5 again.
  for (k = 0; k < sizeof vs / sizeof vs[0]; ++k)
    show("s", (unsigned long)from_ints(vs[k], vi[k % 5]));
  return 0;
}
