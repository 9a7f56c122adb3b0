#include "cycles.h"

long CYCLES_KERNEL cycles_if_loop4(const long *p, int n);

#ifndef CYCLES_DRIVER
/* Groups of four with an if on the position in the group. */
long CYCLES_KERNEL cycles_if_loop4(const long *p, int n) {
  long s = 0;
  while (n--) {
    for (int i = 0; i < 4; ++i) {
      if (i & 1)
        s -= p[i];
      else
        s += p[i];
    }
    p += 4;
  }
  return s;
}
#else
static long data[4 * 100];

void cycles_prepare(void) {
  long v = 3L;
  for (int i = 0; i < 4 * 100; ++i, v += 1031) data[i] = v;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_if_loop4(data, 100); }
#endif
