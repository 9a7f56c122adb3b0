#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A static comparison called through a pointer by a static sort: the sort
   can be specialised for it and the comparison inlined. */
static int less(long a, long b) { return a < b; }

static void sort_by(long *a, int n, int (*before)(long, long)) {
  for (int i = 1; i < n; ++i) {
    long v = a[i];
    int j = i - 1;
    while (j >= 0 && before(v, a[j])) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = v;
  }
}

void CYCLES_KERNEL cycles_pointer_sort(long *a, int n) { sort_by(a, n, less); }
#else
static long input[100], work[100];

void cycles_prepare(void) {
  unsigned long x = 4321;
  for (int i = 0; i < 100; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    input[i] = (long)((x >> 8) & 8191);
  }
}

/* Each call sorts the same unsorted input. */
void cycles_reset(void) {
  for (int i = 0; i < 100; ++i) work[i] = input[i];
}

unsigned long cycles_call(void) {
  cycles_pointer_sort(work, 100);
  return (unsigned long)(work[0] + (work[50] << 2) + (work[99] << 4));
}
#endif
