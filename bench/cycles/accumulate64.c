/*
 * Sums longs into a 64-bit total; CYCLES_DRIVER selects the data and caller in place of the
 * kernel.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
long long CYCLES_KERNEL cycles_accumulate64(const long *p, int n) {
  long long s = 0;
  while (n--) s += *p++;
  return s;
}
#else
static long data[1000];

void cycles_prepare(void) {
  long v = 1000000007L;
  for (int i = 0; i < 1000; ++i, v += 2000003) data[i] = i & 1 ? v : -v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  long long s = cycles_accumulate64(data, 1000);
  /* Folds in the upper half, so a lost carry changes the result. */
  return (unsigned long)s ^ (unsigned long)(s >> 32);
}
#endif
