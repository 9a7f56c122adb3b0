#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A helper that returns one constant on every path, tested by its caller:
   the test folds and the call stays for its effect. */
int constant_result_seen;

static __attribute__((noinline)) int record(int v) {
  if (v & 1) {
    constant_result_seen += v;
    return 0;
  }
  constant_result_seen -= v;
  return 0;
}

int CYCLES_KERNEL cycles_constant_result(const short *p, int n) {
  int failures = 0;
  for (int i = 0; i < n; ++i)
    if (record(p[i]) != 0) ++failures;
  return failures * 1000 + constant_result_seen;
}
#else
static short values[200];

void cycles_prepare(void) {
  for (int i = 0; i < 200; ++i) values[i] = (short)(((i << 5) + (i << 2) + i) & 127);
}

extern int constant_result_seen;

void cycles_reset(void) { constant_result_seen = 0; }

unsigned long cycles_call(void) { return (unsigned long)cycles_constant_result(values, 200); }
#endif
