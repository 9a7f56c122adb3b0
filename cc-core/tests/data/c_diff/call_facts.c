// Calls whose targets and results the optimiser can decide: dispatch
// through static tables of functions by a variable and by a constant, a
// command table searched by name, functions returning one constant on
// several paths and tested by their callers, parameters tested against
// zero that no call passes, a test of one parameter that no call can
// satisfy together with another's (also two counters of one loop whose
// sum stays 10), calls with small argument ranges, and a parameter that
// every call passes as one value, known only once a helper is inlined.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static int add1(int x) { return x + 1; }
static int dbl(int x) { return x * 2; }
static int neg(int x) { return -x; }
static int sq(int x) { return x * x; }

NOINLINE static int by_index(int i, int x) {
  int (*ops[4])(int) = {add1, dbl, neg, sq};
  return ops[i & 3](x);
}

NOINLINE static int by_constant(int x) {
  int (*ops[3])(int) = {add1, dbl, neg};
  return ops[2](x) + (*ops)(x);
}

NOINLINE static int by_pointer(int x, int which) {
  int (*fp)(int) = which ? dbl : dbl;
  return fp(x);
}

struct cmd {
  const char *name;
  int (*run)(int);
};
static const struct cmd cmds[] = {{"add", add1}, {"dbl", dbl}, {"neg", neg}, {0, 0}};

static int same(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

NOINLINE static int run_named(const char *name, int x) {
  for (int i = 0; cmds[i].name; i++)
    if (same(cmds[i].name, name)) return cmds[i].run(x);
  return -1000;
}

NOINLINE static int status(int x) {
  if (x > 10) return 3;
  if (x < -10) return 3;
  return 3;
}

NOINLINE static unsigned char wrapped(void) { return (unsigned char)300; }

NOINLINE static int divide(int a, int b) {
  if (b == 0) return -1;
  return a / b;
}

NOINLINE static int pair(int p, int q) {
  if (p == 1) {
    if (q == 3) return 100;
    return 10;
  }
  return q;
}

NOINLINE static int counters(int p, int q) {
  if (p == 1) {
    if (q == 3) return 500;
    if (q == 9) return 70;
    return 50;
  }
  return p - q;
}

static int twice(int x) { return 2 * x; }

NOINLINE static int single(int k, int x) {
  if (k != 6) return -1;
  return k * x + 1;
}

NOINLINE static int narrow(unsigned char c, signed char s) { return c * 1000 + s; }

NOINLINE static int ranged(int k) {
  switch (k) {
    case 1: return 11;
    case 2: return 22;
    case 3: return 33;
    default: return -1;
  }
}

static const short divisors[] = {3, 5, 7, 9};

int main(void) {
  unsigned long acc = 0;
  for (int i = 0; i < 8; i++) acc = acc * 7 + (unsigned long)by_index(i, i + 3);
  show("by_index", acc);
  show("by_constant", (unsigned long)by_constant(9));
  show("by_pointer", (unsigned long)by_pointer(21, 0));
  show("run_named", (unsigned long)(run_named("dbl", 8) * 1000 + run_named("neg", 4) + run_named("zz", 1)));
  int s = 0;
  for (int i = -20; i < 20; i += 7)
    if (status(i) == 3) s++;
  show("status", (unsigned long)s);
  show("wrapped", wrapped());
  int d = 0;
  for (int i = 0; i < 4; i++) d += divide(1000, divisors[i]);
  d += divide(99, 11);
  show("divide", (unsigned long)d);
  int q = 0;
  for (int i = 0; i < 6; i++) q += pair(i == 2 ? 1 : i, i & 2 ? 4 : 8);
  show("pair", (unsigned long)q);
  int c = 0;
  for (int i = 0, j = 10; i < 10; i++, j--) c += counters(i, j);
  show("counters", (unsigned long)c);
  show("single", (unsigned long)(single(twice(3), 5) + single(twice(3), c)));
  show("narrow", (unsigned long)(narrow(200, -5) + narrow(7, 100)));
  show("ranged", (unsigned long)(ranged(1) + ranged(3) + ranged(2)));
  return 0;
}
