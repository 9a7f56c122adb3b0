#include "cycles.h"

#ifndef CYCLES_DRIVER
/* The decimal digits of 64-bit values: a division and a remainder by the
   constant 10 on every step. */
unsigned long CYCLES_KERNEL cycles_div64_by_10(const unsigned long long *v, int n) {
  unsigned long sum = 0;
  for (int i = 0; i < n; ++i) {
    unsigned long long x = v[i];
    while (x != 0) {
      sum += (unsigned long)(x % 10);
      x /= 10;
    }
  }
  return sum;
}
#else
static unsigned long long values[8];

void cycles_prepare(void) {
  unsigned long long x = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 8; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    values[i] = x >> (i * 4);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return cycles_div64_by_10(values, 8);
}
#endif
