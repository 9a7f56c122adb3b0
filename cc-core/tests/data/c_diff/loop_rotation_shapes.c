// Top-tested loops whose counter the header steps itself, loops whose
// first body block reads through a pointer from before the loop, and loops
// whose counter is read after them: rotated or not, each prints what the
// loop computed.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

static int count_up(const int *q, int n) {
  int i = 0, s = 0;
  while (i++ < n) s += *q;
  return s;
}

static int counter_after(const int *q, int n) {
  int i, s = 0;
  for (i = 0; i < n; i++) s += *q + data[i & 15];
  return s * 100 + i;
}

static int counter_beyond(const int *q, int n, int flag) {
  int i = 0, s = 0;
  if (flag) {
    for (i = 0; i < n; i++) s += *q;
  }
  return s + i;
}

static int pointer_walk(const int *p, const int *end, const int *k) {
  int s = 0;
  while (p < end) {
    s += *k * *p;
    p++;
  }
  return s;
}

int main(void) {
  int k = 3;
  show("count_up", (unsigned long)count_up(&k, 4));
  show("count_up0", (unsigned long)count_up(&k, 0));
  show("after", (unsigned long)counter_after(&k, 9));
  show("after0", (unsigned long)counter_after(&k, 0));
  show("beyond", (unsigned long)counter_beyond(&k, 5, 1));
  show("beyond0", (unsigned long)counter_beyond(&k, 5, 0));
  show("walk", (unsigned long)pointer_walk(data, data + 16, &k));
  show("walk0", (unsigned long)pointer_walk(data, data, &k));
  return 0;
}
