#include "cycles.h"

long CYCLES_KERNEL cycles_toggle1000(long x);

#ifndef CYCLES_DRIVER
/* A value alternating between two constants over 1,000 iterations. */
long CYCLES_KERNEL cycles_toggle1000(long x) {
  long s = 0, t = x;
  for (int i = 0; i < 1000; ++i) {
    s += t;
    t = 3 - t;
  }
  return s;
}
#else
void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_toggle1000(1); }
#endif
