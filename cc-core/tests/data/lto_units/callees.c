/* Callees of main_unit.c that never read some of their parameters, or
   whose result no caller reads, under the unit's convention, __fastcall,
   __stdargs and named registers. The whole program makes them private, so
   they lose those parameters across the unit boundary. */
#define NOINLINE __attribute__((noinline))

long counter;
long long wide;
double total;

NOINLINE int first(int unused, int a, int b) { return a * 3 + b; }
NOINLINE int middle(int a, int unused, int b) { return a * 5 + b; }
NOINLINE int last(int a, int b, int unused) { return a * 7 + b; }
NOINLINE long long wide_first(long long unused, long long a, int b) { return a * 11 + b; }
NOINLINE long long wide_middle(int a, long long unused, long long b) { return b * 13 - a; }
NOINLINE double float_first(double unused, double a, int b) { return a * 2.5 + b; }
NOINLINE double float_last(double a, int b, float unused) { return a * 0.5 - b; }
NOINLINE long mixed(char c, long long unused, short s, double d, const long *p) { return c + s * 2 + (long)d + *p; }
__fastcall NOINLINE int fast_middle(int a, long long unused, int b) { return a * 17 - b; }
__fastcall NOINLINE long fast_last(const long *p, double d, int unused) { return *p + (long)(d * 4); }
__stdargs NOINLINE int std_first(int unused, short a, long b) { return a * 19 + (int)b; }
__stdargs NOINLINE double std_middle(double a, char unused, double b) { return a - b * 3; }
NOINLINE int regs(__reg("d2") int unused, __reg("d3") int a, __reg("a2") const long *p) { return a * 23 + (int)*p; }
NOINLINE int regs_last(__reg("d4") int a, __reg("a3") const long *p, __reg("d5") int unused) { return a - (int)*p; }

NOINLINE long bump(long n) { counter += n; return counter * 3; }
NOINLINE long long bump_wide(long long n) { wide += n << 20; return wide; }
NOINLINE double bump_float(double x) { total += x; return total * 2; }
__fastcall NOINLINE int fast_bump(int unused, int n) { counter -= n; return n; }
__stdargs NOINLINE long long std_bump(long long n, int unused) { wide -= n; return wide; }

/* Results nobody reads, whose computation has effects of its own: an
   increment in the returned expression, a call whose result is returned, a
   small structure, a floating-point result of a __fastcall function, named
   registers. One result is read by one call and ignored by another. */
struct pair { short lo, hi; };
NOINLINE long tick(int unused) { return ++counter; }
NOINLINE long inner(long n) { counter += n * 10; return counter; }
NOINLINE long relay(long n, int unused) { return inner(n) + 1; }
NOINLINE long both(long n, int unused) { counter += n; return n * 2; }
NOINLINE struct pair make_pair(int n, int unused) { struct pair p = { (short)n, (short)(n + 1) }; counter += p.lo; return p; }
__fastcall NOINLINE double fast_scale(double x, int unused) { total *= x; return total; }
NOINLINE int regs_bump(__reg("d2") int unused, __reg("d3") int n) { counter += n; return n; }
