// A device register read only for what reading does: the value lands in a
// variable nobody reads, twice, so each read must stay and nothing else may
// change. The register sits in memory the program owns, reached through a
// fixed volatile address the way a device register is.
#include "rig_print.h"

static unsigned short regs[4] = {0x1234, 0x5678, 0x9abc, 0xdef0};
#define STATUS (*(volatile unsigned short *)&regs[2])
#define COUNTER (*(volatile unsigned char *)&regs[1])

__attribute__((noinline)) void acknowledge(void) {
  unsigned short dead;
  dead = STATUS;
  dead = STATUS;
}

__attribute__((noinline)) int poll_twice(int x) {
  unsigned char dead;
  dead = COUNTER;
  x += 3;
  dead = COUNTER;
  return x * 2;
}

int main(void) {
  acknowledge();
  show("poll", (unsigned long)poll_twice(20));
  show("status", STATUS);
  STATUS = 7;
  acknowledge();
  show("status", STATUS);
  return 0;
}
