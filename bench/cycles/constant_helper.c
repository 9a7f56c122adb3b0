#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A small static helper called with constant bounds and scales: inlined,
   its tests and multiplies fold to the constants of each call. */
static long scaled_clamp(long v, long lo, long hi, int scale) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v * scale;
}

long CYCLES_KERNEL cycles_constant_helper(const short *p, int n) {
  long total = 0;
  for (int i = 0; i < n; ++i)
    total += scaled_clamp(p[i], 0, 255, 1) + scaled_clamp(p[i], -16, 16, 4);
  return total;
}
#else
static short values[200];

void cycles_prepare(void) {
  unsigned long x = 777;
  for (int i = 0; i < 200; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    values[i] = (short)((x >> 8) & 1023) - 300;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_constant_helper(values, 200); }
#endif
