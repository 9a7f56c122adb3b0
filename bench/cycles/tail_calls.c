#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Tail recursion: an accumulating walk down a list of counts, and a
   mutually recursive pair stepping through 1,000 calls per round. */
static int odd_steps(int n, int acc);
static int even_steps(int n, int acc) {
  if (n == 0) return acc;
  return odd_steps(n - 1, acc + 1);
}
static int odd_steps(int n, int acc) {
  if (n == 0) return -acc;
  return even_steps(n - 1, acc + 3);
}

static long walk(const unsigned char *a, int i, int n, long acc) {
  if (i == n) return acc;
  return walk(a, i + 1, n, acc * 3 + a[i]);
}

long CYCLES_KERNEL cycles_tail_calls(const unsigned char *a, int n) {
  return walk(a, 0, n, 0) + even_steps(1000, 0);
}
#else
static unsigned char input[100];

void cycles_prepare(void) {
  unsigned long x = 2463534242UL;
  for (int i = 0; i < 100; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    input[i] = (unsigned char)(x >> 11);
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_tail_calls(input, 100); }
#endif
