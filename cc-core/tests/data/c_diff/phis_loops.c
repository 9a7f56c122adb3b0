// Loops whose phis swap and rotate values each trip, and a header phi read
// after its loop ends.
#include "rig_print.h"

static unsigned long swap_loop(unsigned long a, unsigned long b, int n) {
  int i;
  for (i = 0; i < n; ++i) {
    unsigned long t = a;
    a = b;
    b = t + (unsigned long)i;
  }
  return a * 3 + b;
}

static unsigned long rotate_loop(int n) {
  unsigned long a = 1, b = 2, c = 3, d = 4;
  while (n-- > 0) {
    unsigned long t = a;
    a = b;
    b = c;
    c = d;
    d = t ^ (a << 1);
  }
  return a + (b << 4) + (c << 8) + (d << 12);
}

static long long swap64(long long x, long long y, int n) {
  while (n--) {
    long long t = x;
    x = y - 1;
    y = t;
  }
  return x * 7 - y;
}

static int header_after(const volatile int *v, int n) {
  int i = 0, last = -1;
  for (i = 0; i < n && v[i] != 9; ++i) last = v[i];
  return i * 100 + last;
}

static unsigned fib_pairs(int n) {
  unsigned a = 0, b = 1;
  do {
    unsigned t = a + b;
    a = b;
    b = t;
  } while (--n > 0);
  return a ^ (b << 3);
}

static volatile int vals[8] = {3, 1, 4, 1, 5, 9, 2, 6};

int main(void) {
  int n;
  for (n = 0; n < 5; ++n) {
    show("swap", swap_loop(10, 20, n));
    show("rotate", rotate_loop(n * 3));
    show64("swap64", (unsigned long long)swap64(-5, 0x100000000LL, n));
    show("fib", fib_pairs(n + 1));
  }
  show("header", (unsigned long)header_after(vals, 8));
  show("header_all", (unsigned long)header_after(vals, 4));
  return 3;
}
