// Floating point through calls: integrands passed as pointers to a sum
// over sample points, a table of unary double routines, float and double
// parameters and results mixed with integers in every position, values
// kept in registers across calls, and a recursive power. Every value is a
// short binary fraction, so each step is exact in single, double and
// extended precision alike.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl
// variants-68020: --hard-float | --hard-float --abi cdecl
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static void show_double(const char *label, double d) {
  union {
    double d;
    unsigned long long u;
  } u;
  u.d = d;
  show64(label, u.u);
}

static double poly(double x) { return x * x * 0.5 - 3 * x + 1.25; }
static double line(double x) { return 2 * x - 0.75; }
static double cube(double x) { return x * x * x; }

// The integrand is called at each point; the running sum and the step
// live across the calls.
NOINLINE double sample_sum(double (*f)(double), double from, double step, int n) {
  double s = 0;
  int i;
  for (i = 0; i < n; i++) s += f(from + step * i) * step;
  return s;
}

typedef double (*Unary)(double);
static const Unary table[] = {poly, line, cube};

NOINLINE double apply_all(double x, int rounds) {
  double acc = x;
  int r;
  unsigned k;
  for (r = 0; r < rounds; r++)
    for (k = 0; k < sizeof table / sizeof table[0]; k++) acc = table[k](acc) * 0.125;
  return acc;
}

// Mixed parameter kinds in every order.
NOINLINE double mix1(int a, double b, float c, long d) { return a + b * 2 + c * 4 + d * 8; }
NOINLINE double mix2(float c, long d, double b, int a) { return a - b + c - d; }
NOINLINE float mix3(double b, int a, float c) { return (float)(b * a) - c; }
NOINLINE long to_long(double d, float f) { return (long)(d * 4) + (long)(f * 2); }

// Doubles held over calls that do float work of their own.
NOINLINE double keep_over(double a, double b) {
  double x = sample_sum(line, a, 0.5, 4);
  double y = sample_sum(poly, b, 0.25, 8);
  return x * 4 - y + a * b;
}

NOINLINE double power(double base, unsigned e) {
  double half;
  if (e == 0) return 1;
  half = power(base, e / 2);
  return e & 1 ? half * half * base : half * half;
}

NOINLINE int compare(double a, double b) { return (a < b) * 4 + (a == b) * 2 + (a > b); }

int main(void) {
  show_double("poly_sum", sample_sum(poly, -2, 0.25, 16));
  show_double("line_sum", sample_sum(line, 0, 0.5, 10));
  show_double("cube_sum", sample_sum(cube, -1.5, 0.5, 6));
  show_double("apply_all", apply_all(3.5, 1));
  show_double("mix1", mix1(-3, 1.5, 0.25f, 7));
  show_double("mix2", mix2(2.5f, -9, 0.125, 40));
  show_double("mix3", mix3(1.75, 12, 0.5f));
  show("to_long", (unsigned long)to_long(-6.25, 3.5f));
  show_double("keep_over", keep_over(1.5, -0.5));
  show_double("power", power(1.5, 11));
  show_double("power_neg", power(-0.5, 7));
  show("compare", (unsigned long)(compare(1, 2) * 100 + compare(2.5, 2.5) * 10 + compare(3, -3)));
  return 0;
}
