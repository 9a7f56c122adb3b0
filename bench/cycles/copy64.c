/*
 * Copies a block whose length is fixed in the loop, so both pointers must reach 64 longs.
 */
#include "cycles.h"

void CYCLES_KERNEL cycles_copy64(long *dst, const long *src);

#ifndef CYCLES_DRIVER
/* A fixed-size copy of 64 longs. */
void CYCLES_KERNEL cycles_copy64(long *dst, const long *src) {
  for (int i = 0; i < 64; ++i) dst[i] = src[i];
}
#else
static long from[64], to[64];

void cycles_prepare(void) {
  long v = 12345L;
  for (int i = 0; i < 64; ++i, v += 7777) from[i] = v;
}

/* cycles_call reads elements 0, 17 and 63, so this store does not affect its value. */
void cycles_reset(void) { to[5] = 0; }

unsigned long cycles_call(void) {
  cycles_copy64(to, from);
  return (unsigned long)(to[0] + to[17] + to[63]);
}
#endif
