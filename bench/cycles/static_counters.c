#include "cycles.h"

// Static counters bumped by a function without loops, called in a loop:
// each call loads and stores the counters on every path.
unsigned long CYCLES_KERNEL cycles_static_counters(const unsigned char *p, int n);

#ifndef CYCLES_DRIVER
static unsigned long hits, total;

static __attribute__((noinline)) void tally(unsigned v) {
  hits++;
  if (v & 1) hits++;
  if (v & 2) hits += 2;
  if (v & 4) hits += 3;
  total += v;
}

unsigned long CYCLES_KERNEL cycles_static_counters(const unsigned char *p, int n) {
  hits = 0;
  total = 0;
  for (int i = 0; i < n; ++i) tally(p[i]);
  return hits + (total << 12);
}
#else
static unsigned char data[300];

void cycles_prepare(void) {
  unsigned state = 0x2545u;
  for (int i = 0; i < 300; ++i) {
    state = state * 75u + 74u;
    data[i] = (unsigned char)(state >> 5);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return cycles_static_counters(data, 300); }
#endif
