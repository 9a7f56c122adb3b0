// A device register read only for what reading does: the value lands in a
// variable nobody reads, twice, so each read must stay and nothing else may
// change. The register sits in memory the program owns, reached through a
// fixed volatile address the way a device register is, or through a
// pointer to volatile.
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

// The same through a pointer the caller passes, by subscript.
__attribute__((noinline)) void poll_device(volatile unsigned short *dev) {
  unsigned short dead;
  dead = dev[1];
  dead = dev[1];
}

int main(void) {
  poll_device(&regs[0]);
  acknowledge();
  show("poll", (unsigned long)poll_twice(20));
  show("status", STATUS);
  STATUS = 7;
  acknowledge();
  show("status", STATUS);
  return 0;
}
