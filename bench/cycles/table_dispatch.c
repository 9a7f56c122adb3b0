#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A call through a static table of functions by an index the caller
   masks: a switch of direct calls, which the inliner can then take. */
static long op_add(long a, long b) { return a + b; }
static long op_sub(long a, long b) { return a - b; }
static long op_xor(long a, long b) { return a ^ b; }
static long op_and(long a, long b) { return a & b; }

long CYCLES_KERNEL cycles_table_dispatch(const unsigned char *ops, int n) {
  long (*table[4])(long, long) = {op_add, op_sub, op_xor, op_and};
  long acc = 12345;
  for (int i = 0; i < n; ++i) acc = table[ops[i] & 3](acc, i);
  return acc;
}
#else
static unsigned char ops[256];

void cycles_prepare(void) {
  unsigned x = 91;
  for (int i = 0; i < 256; ++i) {
    x = (x << 6) + (x << 3) + (x << 1) + x + 74;
    ops[i] = (unsigned char)(x >> 3);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_table_dispatch(ops, 256); }
#endif
