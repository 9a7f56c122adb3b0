#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Multiplications and divisions of values whose ranges fit 16 bits: a byte,
   a masked byte plus one and their products, promoted to int. */
void CYCLES_KERNEL cycles_short_mul_div(short *out, const unsigned char *a, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned short x = a[i];
    unsigned short y = (unsigned short)((a[i] & 63) + 1);
    unsigned short p = (unsigned short)(x * 100);
    out[i] = (short)(x * y + p / y);
  }
}
#else
static unsigned char input[100];
static short work[100];

void cycles_prepare(void) {
  unsigned long x = 2463534242UL;
  for (int i = 0; i < 100; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    input[i] = (unsigned char)(x >> 11);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_short_mul_div(work, input, 100);
  return (unsigned long)(work[0] + (work[50] << 2) + (work[99] << 4));
}
#endif
