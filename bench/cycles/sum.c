/*
 * Adds up longs through an advancing pointer.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
long CYCLES_KERNEL cycles_sum(const long *p, int n) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}
#else
static long data[1000];

void cycles_prepare(void) {
  long v = -300000L;
  /* The sign changes early: index 37 holds -6997 and index 38 holds 922. */
  for (int i = 0; i < 1000; ++i, v += 7919) data[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_sum(data, 1000); }
#endif
