#include "cycles.h"

// A buffer cleared and then overwritten before anything reads it: the
// clearing stores are dead.
void CYCLES_KERNEL cycles_buffer_fill(unsigned short *buf, unsigned short v, int n);

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_buffer_fill(unsigned short *buf, unsigned short v, int n) {
  while (n--) {
    buf[0] = 0;
    buf[1] = 0;
    buf[2] = 0;
    buf[3] = 0;
    buf[0] = v;
    buf[1] = v + 1;
    buf[2] = v + 2;
    buf[3] = v + 3;
    buf += 4;
    ++v;
  }
}
#else
static unsigned short words[200];

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_buffer_fill(words, 3, 50);
  return (unsigned long)words[0] + words[77] + words[199];
}
#endif
