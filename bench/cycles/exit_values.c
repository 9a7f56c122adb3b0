#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Two loops whose values are read only after them: the sum of the
   indices below 100, and the index a loop stepping by three stops at,
   returned with the parameter added. Nothing in either loop has to run. */
long CYCLES_KERNEL cycles_exit_values(long x) {
  long s = 0, i, j;
  for (i = 0; i < 100; i++) s += i;
  for (j = 0; j < 50; j += 3) {
  }
  return s + j + x;
}
#else
static long arg = 7;

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return (unsigned long)cycles_exit_values(arg);
}
#endif
