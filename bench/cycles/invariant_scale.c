/*
 * Sums products of an array and one fixed factor.
 */
#include "cycles.h"

// Sums a[i] * k with k the same on every trip.
long CYCLES_KERNEL cycles_invariant_scale(const long *a, int n, long k);

#ifndef CYCLES_DRIVER
long CYCLES_KERNEL cycles_invariant_scale(const long *a, int n, long k) {
  long s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * k;
  return s;
}
#else
static long data[500];

void cycles_prepare(void) {
  long v = -500;
  // Wrapping v keeps the data within -500 to 500, so the total stays within 500 * 500 * 13 =
  // 3250000 in magnitude.
  for (int i = 0; i < 500; ++i, v += 37) data[i] = v > 500 ? (v -= 1001) : v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_invariant_scale(data, 500, 13); }
#endif
