// A pointer that holds one global's address on one path and another's on
// the other, stored through after the join: the address register is set
// two ways and may not be replaced by either symbol. The second global is
// also used inside a loop, so its own address stays in a register.
// levels: -O1 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static long words[9];
static long other[3];
static long *seen[6];

NOINLINE static void pick(int c, long v) {
  long *p = &words[5];
  for (int j = 0; j < 6; j++) seen[j] = &other[1];
  if (c) p = &other[2];
  *p = v;
}

NOINLINE static long sum(const long *a, int n) {
  long s = 0;
  for (int i = 0; i < n; i++) s = s * 3 + a[i];
  return s;
}

int main(void) {
  volatile int one = 1, zero = 0;
  pick(one, 7);
  pick(zero, 11);
  show("words", (unsigned long)sum(words, 9));
  show("other", (unsigned long)sum(other, 3));
  show("seen", (unsigned long)(seen[5] == &other[1]));
  return 0;
}
