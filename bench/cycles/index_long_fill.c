#include "cycles.h"

#ifndef CYCLES_DRIVER
/* 600 longs filled by index from 0 below a constant. */
void CYCLES_KERNEL cycles_index_long_fill(long *dst, long v) {
  for (int i = 0; i < 600; ++i) dst[i] = v;
}
#else
static long to[600];

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_index_long_fill(to, 0x12345678L);
  return (unsigned long)(to[0] + to[321] + to[599]);
}
#endif
