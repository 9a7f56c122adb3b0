// 64-bit compares signed and unsigned, and soft-float compares of float
// and double with NaNs, zeros and infinities, as values and as branches.
#include "rig_print.h"

static volatile long long s64[] = {0, 1, -1, 0x7fffffffffffffffLL, -0x7fffffffffffffffLL - 1, 0x100000000LL,
                                   0xffffffffLL, -0x100000000LL};
static volatile unsigned long long u64[] = {0, 1, ~0ULL, 0x8000000000000000ULL, 0xffffffffULL, 0x100000000ULL};

static unsigned cmp_s(long long a, long long b) {
  return (a < b) | (a <= b) << 1 | (a > b) << 2 | (a >= b) << 3 | (a == b) << 4 | (a != b) << 5;
}
static unsigned cmp_u(unsigned long long a, unsigned long long b) {
  return (a < b) | (a <= b) << 1 | (a > b) << 2 | (a >= b) << 3 | (a == b) << 4 | (a != b) << 5;
}
static unsigned branch_s(long long a, long long b) {
  unsigned r = 0;
  if (a < b) r |= 1;
  if (a <= b) r |= 2;
  if (a > b) r |= 4;
  if (a >= b) r |= 8;
  if (a == b) r |= 16;
  if (a != b) r |= 32;
  if (a < 0) r |= 64;
  if (a >= 0) r |= 128;
  return r;
}

static unsigned cmp_f(float a, float b) {
  return (a < b) | (a <= b) << 1 | (a > b) << 2 | (a >= b) << 3 | (a == b) << 4 | (a != b) << 5;
}
static unsigned cmp_d(double a, double b) {
  unsigned r = 0;
  if (a < b) r |= 1;
  if (a <= b) r |= 2;
  if (a > b) r |= 4;
  if (a >= b) r |= 8;
  if (a == b) r |= 16;
  if (a != b) r |= 32;
  if (!(a < b)) r |= 64;
  if (!(a >= b)) r |= 128;
  return r;
}

int main(void) {
  volatile float zero = 0.0f, one = 1.0f;
  volatile double dz = 0.0, d1 = 1.0;
  float f[6];
  double d[6];
  unsigned i, j;
  f[0] = zero;
  f[1] = -zero;
  f[2] = one;
  f[3] = one / zero;
  f[4] = zero / zero;
  f[5] = -one;
  d[0] = dz;
  d[1] = -dz;
  d[2] = d1;
  d[3] = -d1 / dz;
  d[4] = dz / dz;
  d[5] = 1e-310;
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j) show("s64", cmp_s(s64[i], s64[j]) | branch_s(s64[i], s64[j]) << 8);
  for (i = 0; i < 6; ++i)
    for (j = 0; j < 6; ++j) show("u64", cmp_u(u64[i], u64[j]));
  for (i = 0; i < 6; ++i)
    for (j = 0; j < 6; ++j) show("flt", cmp_f(f[i], f[j]) | cmp_d(d[i], d[j]) << 8);
  return 0;
}
