// run at: -O1 | -O2 | -O3 | -O2 -Os
// stack: 32768
// A mutually recursive pair of static functions through 100,000 calls,
// each call in tail position: as loops they run in a 32 KiB stack. A
// routine called at the deepest point tells how far below main's frame it
// runs.
#include <stdio.h>

static char *top;
static unsigned long deepest;

__attribute__((noinline)) void probe(void) {
  char here;
  deepest = (unsigned long)(top - &here);
}

static int is_odd(int n);
static int is_even(int n) {
  if (n == 0) {
    probe();
    return 1;
  }
  return is_odd(n - 1);
}
static int is_odd(int n) {
  if (n == 0) return 0;
  return is_even(n - 1);
}

int main(void) {
  char mark;
  top = &mark;
  int r = is_even(100000);
  printf("even %d within 4096 bytes %d\n", r, deepest < 4096);
  return 0;
}
