// Calls whose callee never reads some of its parameters, or whose result no
// caller reads, under each calling convention: the unit's default (the
// variants give cdecl and Pure C), functions marked __fastcall and
// __stdargs, and parameters in named registers; the unread parameter first,
// in the middle and last, 64-bit and floating-point ones among them. With
// --lto the file-local callees lose those parameters and results, caller
// and callee must still agree where each remaining argument lives, and
// what computing a dropped result did (stores, calls) still happens.
// levels: --lto -O1 | --lto -O2 | --lto -O2 -Os
// variants: --lto --abi cdecl | --lto --abi purec
#include "rig_print.h"

#ifdef __kz_cc__
#define FAST __fastcall
#define STD __stdargs
#define REG(r) __reg(r)
#else
#define FAST
#define STD
#define REG(r)
#endif
#define NOINLINE __attribute__((noinline))

static volatile int seed = 3;
static long counter;
static long long wide;
static double total;

NOINLINE static int first(int unused, int a, int b) { return a * 3 + b; }
NOINLINE static int middle(int a, int unused, int b) { return a * 5 + b; }
NOINLINE static int last(int a, int b, int unused) { return a * 7 + b; }
NOINLINE static long long wide_first(long long unused, long long a, int b) { return a * 11 + b; }
NOINLINE static long long wide_middle(int a, long long unused, long long b) { return b * 13 - a; }
NOINLINE static double float_first(double unused, double a, int b) { return a * 2.5 + b; }
NOINLINE static double float_last(double a, int b, float unused) { return a * 0.5 - b; }
NOINLINE static long mixed(char c, long long unused, short s, double d, const long *p) { return c + s * 2 + (long)d + *p; }
FAST NOINLINE static int fast_middle(int a, long long unused, int b) { return a * 17 - b; }
FAST NOINLINE static long fast_last(const long *p, double d, int unused) { return *p + (long)(d * 4); }
STD NOINLINE static int std_first(int unused, short a, long b) { return a * 19 + (int)b; }
STD NOINLINE static double std_middle(double a, char unused, double b) { return a - b * 3; }
NOINLINE static int regs(REG("d2") int unused, REG("d3") int a, REG("a2") const long *p) { return a * 23 + (int)*p; }
NOINLINE static int regs_last(REG("d4") int a, REG("a3") const long *p, REG("d5") int unused) { return a - (int)*p; }

// Results nobody reads: the callees keep their effects.
NOINLINE static long bump(long n) { counter += n; return counter * 3; }
NOINLINE static long long bump_wide(long long n) { wide += n << 20; return wide; }
NOINLINE static double bump_float(double x) { total += x; return total * 2; }
FAST NOINLINE static int fast_bump(int unused, int n) { counter -= n; return n; }
STD NOINLINE static long long std_bump(long long n, int unused) { wide -= n; return wide; }

// Results nobody reads whose computation has effects of its own; one read
// by one call and ignored by another.
struct pair { short lo, hi; };
NOINLINE static long tick(int unused) { return ++counter; }
NOINLINE static long inner(long n) { counter += n * 10; return counter; }
NOINLINE static long relay(long n, int unused) { return inner(n) + 1; }
NOINLINE static long both(long n, int unused) { counter += n; return n * 2; }
NOINLINE static struct pair make_pair(int n, int unused) { struct pair p = { (short)n, (short)(n + 1) }; counter += p.lo; return p; }
FAST NOINLINE static double fast_scale(double x, int unused) { total *= x; return total; }
NOINLINE static int regs_bump(REG("d2") int unused, REG("d3") int n) { counter += n; return n; }

int main(void) {
  const int s = seed;
  const long cell = 1000 + s;
  show("first", (unsigned long)first(s + 100, s, s + 1));
  show("middle", (unsigned long)middle(s, s + 100, s + 2));
  show("last", (unsigned long)last(s, s + 3, s + 100));
  const long long w = wide_first(s * 100000LL, (long long)s << 33, s);
  show("wide_first hi", (unsigned long)(w >> 32));
  show("wide_first lo", (unsigned long)w);
  const long long v = wide_middle(s, -1LL, ((long long)s << 35) + 9);
  show("wide_middle hi", (unsigned long)(v >> 32));
  show("wide_middle lo", (unsigned long)v);
  show("float_first", (unsigned long)(long)(float_first(s * 1.5, s + 0.5, s) * 8));
  show("float_last", (unsigned long)(long)(float_last(s * 3.0, s, 7.0f) * 8));
  show("mixed", (unsigned long)mixed((char)(s + 60), s * 7LL, (short)(s * 300), s * 1.25, &cell));
  show("fast_middle", (unsigned long)fast_middle(s, 77LL * s, s + 5));
  show("fast_last", (unsigned long)fast_last(&cell, s * 0.75, s + 9));
  show("std_first", (unsigned long)std_first(s + 50, (short)(s * 2), cell));
  show("std_middle", (unsigned long)(long)std_middle(s * 10.0, (char)s, s * 0.5));
  show("regs", (unsigned long)regs(s + 40, s * 3, &cell));
  show("regs_last", (unsigned long)regs_last(s * 1000, &cell, s << 12));
  bump(s);
  bump_wide(s + 1);
  bump_float(s * 0.25);
  fast_bump(s, s * 4);
  std_bump(s * 3, s);
  show("counter", (unsigned long)counter);
  show("wide hi", (unsigned long)(wide >> 32));
  show("wide lo", (unsigned long)wide);
  show("total", (unsigned long)(long)(total * 16));
  tick(s);
  relay(s, s);
  both(s, s);
  show("both", (unsigned long)both(s, s));
  make_pair(s, s);
  regs_bump(s, s * 5);
  fast_scale(4.0, s);
  show("counter", (unsigned long)counter);
  show("total", (unsigned long)(long)(total * 16));
  return 0;
}
