#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Counts the words with a bit of 0x30 set, or bit 2 set unless the
   caller's flags hold bit 2: three bit tests per word under a guard that
   does not change in the loop. */
long CYCLES_KERNEL cycles_bit_test(const unsigned long *p, int n, unsigned long flags) {
  long hits = 0;
  for (int i = 0; i < n; ++i) {
    unsigned long x = p[i];
    if ((x & 0x30) || (!(flags & 4) && (x & 4))) ++hits;
  }
  return hits;
}
#else
static unsigned long words[500];

void cycles_prepare(void) {
  unsigned long state = 0x2545u;
  for (int i = 0; i < 500; ++i) {
    state = (state >> 1) ^ (-(state & 1u) & 0xd008u);
    words[i] = state;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return (unsigned long)cycles_bit_test(words, 500, 0) + ((unsigned long)cycles_bit_test(words, 500, 4) << 10);
}
#endif
