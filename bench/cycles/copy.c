/*
 * Copies longs in ascending index order, then samples three of them as the result.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_copy(long *dst, const long *src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}
#else
static long from[500], to[500];

void cycles_prepare(void) {
  long v = 17;
  /* The last element is 17 + 499 * 40503 = 20211014. */
  for (int i = 0; i < 500; ++i, v += 40503) from[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_copy(to, from, 500);
  return (unsigned long)(to[0] + to[123] + to[499]);
}
#endif
