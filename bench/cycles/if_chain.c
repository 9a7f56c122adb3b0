#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Classifies bytes through a chain of sixteen equality tests in no order,
   written as ifs where a switch would do, and sums the classes. */
static int classify(int k) {
  if (k == 9) return 3;
  if (k == 2) return 14;
  if (k == 15) return 1;
  if (k == 0) return 7;
  if (k == 12) return 9;
  if (k == 5) return 12;
  if (k == 7) return 2;
  if (k == 13) return 11;
  if (k == 1) return 5;
  if (k == 10) return 16;
  if (k == 4) return 8;
  if (k == 14) return 4;
  if (k == 3) return 13;
  if (k == 8) return 6;
  if (k == 11) return 10;
  if (k == 6) return 15;
  return 0;
}

long CYCLES_KERNEL cycles_if_chain(const unsigned char *p, int n) {
  long total = 0;
  for (int i = 0; i < n; ++i) total += classify(p[i] & 31);
  return total;
}
#else
static unsigned char bytes[1000];

void cycles_prepare(void) {
  unsigned long state = 0xace1u;
  for (int i = 0; i < 1000; ++i) {
    state = (state >> 1) ^ (-(state & 1u) & 0xb400u);
    bytes[i] = (unsigned char)state;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_if_chain(bytes, 1000); }
#endif
