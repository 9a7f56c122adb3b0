#include "cycles.h"

long CYCLES_KERNEL cycles_table_sum8(const long *rows, int n);

#ifndef CYCLES_DRIVER
/* Rows of eight: the inner loop over a short fixed table. */
long CYCLES_KERNEL cycles_table_sum8(const long *rows, int n) {
  long s = 0;
  while (n--) {
    for (int i = 0; i < 8; ++i) s += rows[i];
    rows += 8;
  }
  return s;
}
#else
static long data[8 * 64];

void cycles_prepare(void) {
  long v = -70000L;
  for (int i = 0; i < 8 * 64; ++i, v += 613) data[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_table_sum8(data, 64); }
#endif
