#include "cycles.h"

// Adds every element into *p: the location can live in a register for the
// whole loop.
void CYCLES_KERNEL cycles_promoted_sum(long *p, const long *x, int n);

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_promoted_sum(long *p, const long *x, int n) {
  for (int i = 0; i < n; ++i) *p += x[i];
}
#else
static long data[500];
static long total;

void cycles_prepare(void) {
  long v = -50000;
  for (int i = 0; i < 500; ++i, v += 7919) data[i] = v > 50000 ? (v -= 100003) : v;
}

void cycles_reset(void) { total = 0; }

unsigned long cycles_call(void) {
  cycles_promoted_sum(&total, data, 500);
  return (unsigned long)total;
}
#endif
