/*
 * Sums the positions of set bits across words; CYCLES_DRIVER selects the caller instead.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Bits tested by a mask 1 << i. */
int CYCLES_KERNEL cycles_bit_masks(const unsigned long *w, int n) {
  /* Adds positions, not a count: word 5 gives 0 + 2. */
  int c = 0;
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 32; ++i)
      if (w[k] & (1ul << i)) c += i;
  return c;
}
#else
static unsigned long words[16];

void cycles_prepare(void) {
  unsigned long v = 0x9e3779b9ul;
  for (int i = 0; i < 16; ++i) {
    words[i] = v;
    /* Each shift-xor is invertible, so a nonzero seed never reaches zero. */
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return (unsigned long)cycles_bit_masks(words, 16);
}
#endif
