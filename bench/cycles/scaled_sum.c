#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A product of the counter and a parameter, summed and folded (so that no
   closed form of the sum replaces the loop). */
long CYCLES_KERNEL cycles_scaled_sum(int n, int count) {
  long s = 0;
  for (int i = 0; i < count; ++i) {
    s += i * n;
    s ^= s >> 7;
  }
  return s;
}
#else
void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return (unsigned long)cycles_scaled_sum(37, 300);
}
#endif
