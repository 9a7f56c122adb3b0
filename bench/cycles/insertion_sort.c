#include "cycles.h"

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_insertion_sort(long *a, int n) {
  for (int i = 1; i < n; ++i) {
    long v = a[i];
    int j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = v;
  }
}
#else
static long input[100], work[100];

void cycles_prepare(void) {
  unsigned long x = 12345;
  for (int i = 0; i < 100; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    input[i] = (long)((x >> 8) & 8191);
  }
}

/* Each call sorts the same unsorted input; the copy is made in the runs
   without calls as well. */
void cycles_reset(void) {
  for (int i = 0; i < 100; ++i) work[i] = input[i];
}

unsigned long cycles_call(void) {
  cycles_insertion_sort(work, 100);
  return (unsigned long)(work[0] + (work[50] << 2) + (work[99] << 4));
}
#endif
