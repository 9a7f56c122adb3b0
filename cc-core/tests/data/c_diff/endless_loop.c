// A loop with no side effects that never ends for the value it is given
// (1, 3, 5, 7, 1, ... never 0): the program must hang as written, not
// print "done", so removing the unused loop would change it.
// levels: -O1 | -O3 | -O2 -Os
// hang limit: 2
#include "rig_print.h"

static volatile int start = 1;

__attribute__((noinline)) static int spin(int x) {
  while (x != 0) x = (x + 2) & 7;
  return 5;
}

int main(void) {
  show("before", 1);
  show("spin", spin(start));
  put_text("done\n");
  return 0;
}
