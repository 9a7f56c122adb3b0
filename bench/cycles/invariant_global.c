/*
 * Sums shorts plus a global added once per element, 500 * 5 = 2500 in the driver's run.
 */
#include "cycles.h"

// Reads a global that the loop never writes on every trip.
long CYCLES_KERNEL cycles_invariant_global(const short *a, int n);

#ifndef CYCLES_DRIVER
long cycles_gain = 5;

long CYCLES_KERNEL cycles_invariant_global(const short *a, int n) {
  long s = 0;
  for (int i = 0; i < n; ++i) s += a[i] + cycles_gain;
  return s;
}
#else
static short data[500];

void cycles_prepare(void) {
  short v = -1000;
  // The assignment also wraps v for later elements: 911 is followed by 1002, stored as -998.
  for (int i = 0; i < 500; ++i, v += 91) data[i] = v > 1000 ? (v -= 2000) : v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_invariant_global(data, 500); }
#endif
