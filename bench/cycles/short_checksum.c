/*
 * Folds words into a 16-bit sum, rotating before each addition so that element order matters.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A 16-bit checksum: short arithmetic that wraps, rotated each step. */
unsigned short CYCLES_KERNEL cycles_short_checksum(const unsigned short *p, int n) {
  unsigned short sum = 0;
  for (int i = 0; i < n; ++i) {
    /* The cast drops the bit shifted past 16: 0x8001 becomes 0x10003, then 0x0003. */
    sum = (unsigned short)((sum << 1) | (sum >> 15));
    sum = (unsigned short)(sum + p[i]);
  }
  return sum;
}
#else
static unsigned short data[300];

void cycles_prepare(void) {
  unsigned short v = 0x1234;
  for (int i = 0; i < 300; ++i, v = (unsigned short)(v * 75 + 74)) data[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return cycles_short_checksum(data, 300);
}
#endif
