#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Digit sums of 32-bit values in a radix that fits 16 bits: a quotient and
   a remainder of one dividend per step, the dividend mostly small. */
unsigned long CYCLES_KERNEL cycles_radix_digits(const unsigned long *v, int n, unsigned short radix) {
  unsigned long sum = 0;
  for (int i = 0; i < n; ++i) {
    unsigned long x = v[i];
    while (x) {
      unsigned long q = x / radix, r = x % radix;
      sum += r;
      x = q;
    }
  }
  return sum;
}
#else
static unsigned long values[64];

void cycles_prepare(void) {
  unsigned long x = 2463534242UL;
  for (int i = 0; i < 64; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    values[i] = x >> (i & 15);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return cycles_radix_digits(values, 64, 10); }
#endif
