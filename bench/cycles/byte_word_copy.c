/*
 * Copies unsigned bytes into 16-bit words by zero extension, so 0 to 255 keep their values.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Bytes widened into words, one element per step. */
void CYCLES_KERNEL cycles_byte_word_copy(unsigned short *dst, const unsigned char *src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}
#else
static unsigned char from[400];
static unsigned short to[400];

void cycles_prepare(void) {
  unsigned char v = 17;
  /* The cast keeps v modulo 256: 17, 88, then 443 becomes 187. */
  for (int i = 0; i < 400; ++i, v = (unsigned char)(v * 5 + 3)) from[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_byte_word_copy(to, from, 400);
  return (unsigned long)(to[0] + to[123] + to[399]);
}
#endif
