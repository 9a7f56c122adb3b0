/*
 * Copies words in pairs, with n counting pairs, so both arrays need 2 * n elements.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Two words copied per step, both pointers advanced past them. */
void CYCLES_KERNEL cycles_pair_word_copy(short *dst, const short *src, int n) {
  while (n-- > 0) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst += 2;
    src += 2;
  }
}
#else
static short from[800], to[800];

void cycles_prepare(void) {
  short v = 5;
  for (int i = 0; i < 800; ++i, v = (short)(v * 3 + 7)) from[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  /* 400 pairs fill all 800 words, including the last one sampled below. */
  cycles_pair_word_copy(to, from, 400);
  return (unsigned long)(unsigned short)(to[0] + to[401] + to[799]);
}
#endif
