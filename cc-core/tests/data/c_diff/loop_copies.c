// A loop whose body copies a structure into a local read nowhere else and
// then runs an inner loop, with the edge back to its top after that inner
// loop: every round must store the copy at the same place, not one structure
// further on each time (which soon runs over the frame).
#include "rig_print.h"

struct big {
  unsigned long v[27];
};

static unsigned long sink;

static unsigned long rounds_by_goto(int rounds) {
  struct big s = {{1, 2, 3}};
  int i = 0, j;
  unsigned long guard = 0x5a5a5a5aUL;
top:
  if (sink < 1000) {
    struct big d = s;
    (void)d;
    for (j = 0; j < 2; j++) sink += (unsigned long)j + 1;
    if (++i < rounds) goto top;
  }
  return guard + sink + s.v[2];
}

int main(void) {
  show("goto", rounds_by_goto(40));
  show("sink", sink);
  return 0;
}
