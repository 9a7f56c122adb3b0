#include "cycles.h"

// Reads the same fields through a pointer on every trip of a loop, with a
// call of a function between the reads that writes no memory.
struct cycles_point {
  long x, y, z;
};
long CYCLES_KERNEL cycles_pure_fields(const struct cycles_point *p, int n);

#ifndef CYCLES_DRIVER
static __attribute__((noinline)) long weight(long v) { return (v & 7) + 1; }

long CYCLES_KERNEL cycles_pure_fields(const struct cycles_point *p, int n) {
  long s = 0;
  for (int i = 0; i < n; ++i) {
    s += p->x;
    s += weight(s ^ p->y);
    s += p->x - p->z + p->y;
  }
  return s;
}
#else
static struct cycles_point point;

void cycles_prepare(void) {
  point.x = 1000003;
  point.y = -77;
  point.z = 12345;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  return (unsigned long)cycles_pure_fields(&point, 500);
}
#endif
