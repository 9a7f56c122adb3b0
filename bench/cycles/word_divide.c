#include "cycles.h"

/* Quotients of 32-bit values by a divisor whose type holds 16 bits, in a
   loop: each can take the 68000's own 32-by-16 divide when the quotient
   fits a word. The divisor comes as an int (the two compilers pass a
   short argument differently) and is cut to 16 bits. */
unsigned long CYCLES_KERNEL cycles_word_divide(const unsigned long *p, int divisor, int n);

#ifndef CYCLES_DRIVER
unsigned long CYCLES_KERNEL cycles_word_divide(const unsigned long *p, int divisor, int n) {
  const unsigned short d = (unsigned short)divisor;
  unsigned long acc = 0;
  for (int i = 0; i < n; ++i) acc = (acc << 1) + (acc >> 31) + p[i] / d;
  return acc;
}
#else
static unsigned long input[100];

void cycles_prepare(void) {
  unsigned long x = 2463534242UL;
  for (int i = 0; i < 100; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    /* Mostly small dividends, some past 0xFFFF x the divisor. */
    input[i] = (i & 7) == 7 ? x : x >> 12;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return cycles_word_divide(input, 977, 100); }
#endif
