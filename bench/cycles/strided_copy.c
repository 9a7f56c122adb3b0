#include "cycles.h"

// Copies every step-th element, the source pointer advanced by a step the
// loop never changes.
void CYCLES_KERNEL cycles_strided_copy(short *dst, const short *src, int n, int step);

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_strided_copy(short *dst, const short *src, int n, int step) {
  for (int i = 0; i < n; ++i) {
    *dst++ = *src;
    src += step;
  }
}
#else
static short from[1100];
static short to[500];

void cycles_prepare(void) {
  short v = -900;
  for (int i = 0; i < 1100; ++i, v += 3) from[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_strided_copy(to, from + 7, 500, 2);
  unsigned long s = 0;
  for (int i = 0; i < 500; i += 50) s += (unsigned short)to[i];
  return s;
}
#endif
