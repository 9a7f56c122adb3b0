/*
 * Copies shorts until the source pointer equals its end, so a count of zero copies nothing.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* 1,000 words copied by a walk bounded by an end pointer. */
void CYCLES_KERNEL cycles_end_word_copy(short *dst, const short *src, unsigned short n) {
  const short *end = src + n;
  while (src != end) *dst++ = *src++;
}
#else
static short from[1000], to[1000];

void cycles_prepare(void) {
  short v = 17;
  for (int i = 0; i < 1000; ++i, v = (short)(v * 5 + 3)) from[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_end_word_copy(to, from, 1000);
  /* The inner cast keeps the low 16 bits, so a negative sum is not sign-extended. */
  return (unsigned long)(unsigned short)(to[0] + to[123] + to[999]);
}
#endif
