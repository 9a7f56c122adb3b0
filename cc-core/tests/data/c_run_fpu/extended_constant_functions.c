// exit: 0
// Functions without parameters that compute long doubles from constants:
// the FPU computes them in extended precision, so evaluating them whole at
// compile time in double precision would return other bits than the same
// arithmetic on volatile operands. Float and double functions of the same
// shape must agree with their run-time arithmetic as well. Each mismatch
// sets one bit of the exit status.
typedef unsigned long u32;

static int same_ld(long double a, long double b) {
  union { long double f; unsigned char c[12]; } x, y;
  int k;
  x.f = a;
  y.f = b;
  for (k = 0; k < 12; ++k)
    if (k != 2 && k != 3 && x.c[k] != y.c[k]) return 0;
  return 1;
}

static int same_d(double a, double b) {
  union { double f; u32 w[2]; } x, y;
  x.f = a;
  y.f = b;
  return x.w[0] == y.w[0] && x.w[1] == y.w[1];
}

volatile long double v_one = 1.0L, v_three = 3.0L, v_tenth = 0.1L, v_big = 1e30L;
volatile double w_one = 1.0, w_three = 3.0, w_tiny = 1e-300, w_small = 1e-20;

__attribute__((noinline)) static long double third(void) {
  long double a = 1.0L, b = 3.0L;
  return a / b;
}

__attribute__((noinline)) static long double sum_of_tenths(void) {
  long double s = 0.0L;
  int i;
  for (i = 0; i < 10; ++i) s += 0.1L;
  return s;
}

__attribute__((noinline)) static long double product(void) {
  long double a = 1e30L, b = 3.0L;
  return a * b - 1.0L;
}

__attribute__((noinline)) static double third_d(void) {
  double a = 1.0, b = 3.0;
  return a / b;
}

__attribute__((noinline)) static double tiny_product(void) {
  double a = 1e-300, b = 1e-20;
  return a * b;
}

int main(void) {
  int status = 0;
  long double s = 0.0L;
  int i;
  if (!same_ld(third(), v_one / v_three)) status |= 1;
  for (i = 0; i < 10; ++i) s += v_tenth;
  if (!same_ld(sum_of_tenths(), s)) status |= 2;
  if (!same_ld(product(), v_big * v_three - v_one)) status |= 4;
  if (!same_d(third_d(), w_one / w_three)) status |= 8;
  if (!same_d(tiny_product(), w_tiny * w_small)) status |= 16;
  return status;
}
