#include "cycles.h"

void CYCLES_KERNEL cycles_mode_add(int *a, int n, int mode, int k);

#ifndef CYCLES_DRIVER
/* Adds or subtracts k over the array as the caller's mode says: the test
   of mode does not change in the loop. */
void CYCLES_KERNEL cycles_mode_add(int *a, int n, int mode, int k) {
  for (int i = 0; i < n; i++)
    if (mode) a[i] += k;
    else a[i] -= k;
}
#else
static int values[1000];

void cycles_prepare(void) {
  int v = -300;
  for (int i = 0; i < 1000; ++i, v += 7) values[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_mode_add(values, 1000, 1, 5);
  cycles_mode_add(values, 1000, 0, 3);
  unsigned long h = 0;
  for (int i = 0; i < 1000; i += 97) h = (h << 5) - h + (unsigned long)values[i];
  return h;
}
#endif
