// Calls decided only after later clean-ups: a division helper whose
// arguments are constants, so its result is, feeding another helper's
// argument; a shift helper every path of which returns 0 once its value
// argument is known, tested by its caller; a result nobody reads that
// fed a parameter nobody needs; a wide constant dividend that stays a
// parameter beside a divisor that folds; and a function whose unread
// parameter goes, leaving a loop of constants.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

NOINLINE static long long div64(long long a, long long b) { return b == 0 ? a : a / b; }

NOINLINE static int add32(int a, int b) { return a + b; }

NOINLINE static signed char rshift(signed char left, int right) {
  return (left < 0 || right < 0 || right >= 32) ? left : (signed char)(left >> right);
}

static int seen;

NOINLINE static int record(int x, int *p) {
  *p += 1;
  return x + 1;
}

NOINLINE static void outer(int x, int *p) { record(x * 7, p); }

NOINLINE static unsigned div_wide(unsigned a, unsigned b) { return b == 0 ? a : a / b; }

NOINLINE static unsigned mod_wide(unsigned a, unsigned b) { return b == 0 ? a : a % b; }

NOINLINE static int count(int unused) {
  int s = 0;
  for (int i = 1; i <= 4; i++) s += i * i;
  return s;
}

int main(void) {
  volatile int v = 5;
  int n = v;
  show("div64", (unsigned long)add32(n, (int)div64(12, 0)));
  int shifts = 0;
  for (int i = 0; i < 40; i += 13)
    if (rshift(0, n + i) == 0) shifts++;
  show("rshift", (unsigned long)shifts);
  outer(n, &seen);
  outer(n + 1, &seen);
  show("record", (unsigned long)seen);
  show("div_wide", div_wide(254, (unsigned)n) + div_wide(254, (unsigned)n - 5));
  show("mod_wide", mod_wide((unsigned)n * 1000, 236) + mod_wide(77, 236));
  show("count", (unsigned long)(count(n) == 30 ? 1 : 0));
  return 0;
}
