// variants: -Os
// levels: -O1 | -O3
// Control-flow rewrites that change a program's shape: switches returning
// constants in arithmetic progression (char, short and int results, dense
// and strided cases), self and mutual tail recursion, a weak definition
// calling itself, clamps to a symmetric range, two-branch range tests,
// and loops dividing by small divisors.
#include "rig_print.h"

// Each small function has one control-flow shape, and main runs it over inputs on and around its
// boundaries. Most loops fold the results into m with a multiplier, so a wrong value or a swapped
// order changes the number shown. The functions share no state; results pass through return values
// and accumulator arguments. The volatile store at the end of main has to be carried out.
static volatile int sink;

// Cases 0 to 2 follow 10 + 3 * x; the default of -1 does not fit that line, so the range must be
// checked first.
static signed char three(int x) {
  switch (x) {
    case 0: return 10;
    case 1: return 13;
    case 2: return 16;
    default: return -1;
  }
}

// Cases run from 3 to 31 in steps of 4 while results fall by 10: 11 is step 2, giving 100 - 20 =
// 80. Values between the steps, such as 4, must give 7.
static short eight(int x) {
  switch (x) {
    case 3: return 100;
    case 7: return 90;
    case 11: return 80;
    case 15: return 70;
    case 19: return 60;
    case 23: return 50;
    case 27: return 40;
    case 31: return 30;
    default: return 7;
  }
}

// Multiples of 3 up to 24 return x + 1. 65535 is also a multiple of 3 but must return 0, so
// divisibility alone does not decide.
static int nine(unsigned short x) {
  switch (x) {
    case 0: return 1;
    case 3: return 4;
    case 6: return 7;
    case 9: return 10;
    case 12: return 13;
    case 15: return 16;
    case 18: return 19;
    case 21: return 22;
    case 24: return 25;
    default: return 0;
  }
}

// The results rise by one from 32766 but pass the top of short, so the step from 32767 to -32768
// holds only modulo 65536.
static short wraps(int x) {
  switch (x) {
    case -1: return 32766;
    case 0: return 32767;
    case 1: return -32768;
    case 2: return -32767;
    default: return 5;
  }
}

// The addition happens before the call, so nothing remains to be done on return; sum_to(5000, 0)
// gives 12502500.
static unsigned long sum_to(unsigned long n, unsigned long acc) {
  if (n == 0) return acc;
  return sum_to(n - 1, acc + n);
}

// For 1071 and 462 the remainders are 147, 21 and 0, giving 21.
static int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

static int is_odd(int n);
// The pair counts down to 0 and needs n to be non-negative. From 20001 the calls alternate until
// is_odd(0) returns 0.
static int is_even(int n) {
  if (n == 0) return 1;
  return is_odd(n - 1);
}
static int is_odd(int n) {
  if (n == 0) return 0;
  return is_even(n - 1);
}

// A weak definition can be replaced at link time, so the inner call may not be assumed to reach
// this same body.
__attribute__((weak)) int count_down(int n) {
  if (!n) return 7;
  return count_down(n - 1);
}

// A local whose address goes to another routine keeps its frame per call.
static int peek(const int *p) { return *p; }
// The local is added before the test, so the last call contributes 0. Starting from 50 with acc 1,
// the sum is 3 * 1275 + 1 = 3826.
static int escapes(int n, int acc) {
  int local = n * 3;
  acc += peek(&local);
  if (n <= 0) return acc;
  return escapes(n - 1, acc);
}

// The last digit records the branch taken: 500 gives 1001, while exactly 100 takes the final
// branch and gives 1003. For -300 the result is -1000 + 2 = -998.
static int clamp(int x) {
  int r, f;
  if (x > 100) {
    r = 100;
    f = 1;
  } else if (x < -100) {
    r = -100;
    f = 2;
  } else {
    r = x;
    f = 3;
  }
  return r * 10 + f;
}

static int outside(int x) { return x < 10 || x > 20 ? 1 : 2; }
static int inside(unsigned char x) { return x > 3 && x < 8 ? 3 : 4; }
/* Range tests on narrow values with negative bounds, on unsigned shorts,
   at the ends of int, and one whose second test reads a load. */
static int small_range(signed char x) { return x < -5 || x > 5 ? 1 : 0; }
// The argument is promoted to int, so 40000 compares as a positive number.
static int short_range(unsigned short x) { return x >= 1000 && x <= 40000 ? 1 : 0; }
static int int_ends(int x) { return x < -2147483647 || x > 2147483646 ? 1 : 0; }
// The load happens only when x is not negative, so p need not be readable otherwise.
static int loaded_range(int x, const int *p) { return x < 0 || *p > 9 ? 1 : 0; }

// The divisor must not be zero. n is unsigned and may wrap as it grows, which keeps the sequence
// well defined.
static unsigned long divides(unsigned long n, unsigned long d, int rounds) {
  unsigned long q = 0, r = 0;
  for (int i = 0; i < rounds; ++i) {
    q += n / d;
    r += n % d;
    n = n * 7 + 13;
  }
  return q * 31 + r;
}

// Dividends on both sides of 0xFFFF, a divisor that fits 16 bits by its
// type and one that need not.
static unsigned long word_divides(unsigned long n, unsigned short d, int rounds) {
  unsigned long acc = 0;
  // Steps of 3 carry a start of 65534 past 0xFFFF after one round, to 65537.
  for (int i = 0; i < rounds; ++i, n += 3) {
    unsigned long q = n / d, r = n % d;
    acc = acc * 31 + q * 7 + r;
  }
  return acc;
}

static unsigned long long_divides(unsigned long n, unsigned long d, int rounds) {
  unsigned long acc = 0;
  for (int i = 0; i < rounds; ++i, n += 3) {
    unsigned long q = n / d, r = n % d;
    acc = acc * 31 + q * 7 + r;
  }
  return acc;
}

int main(void) {
  unsigned long m = 0;
  // Going through unsigned char turns the default -1 into 255 before it is widened.
  for (int x = -3; x < 5; ++x) m = m * 17 + (unsigned long)(unsigned char)three(x);
  show("three", m);
  m = 0;
  for (int x = -2; x < 36; ++x) m = m * 5 + (unsigned long)(unsigned short)eight(x);
  show("eight", m);
  m = 0;
  for (int x = 0; x < 30; ++x) m = m * 3 + (unsigned long)nine((unsigned short)x);
  show("nine", m);
  show("nine_wide", (unsigned long)nine(65535) + (unsigned long)nine(65533));
  m = 0;
  for (int x = -3; x < 4; ++x) m = m * 7 + (unsigned long)(unsigned short)wraps(x);
  show("wraps", m);
  show("sum_to", sum_to(5000, 0));
  show("gcd", (unsigned long)gcd(1071, 462) * 1000 + (unsigned long)gcd(17, 5));
  show("even_odd", (unsigned long)is_even(200) * 10 + (unsigned long)is_odd(201));
  show("mutual_deep", (unsigned long)is_even(20001));
  show("count_down", (unsigned long)count_down(3));
  show("escapes", (unsigned long)escapes(50, 1));
  show("clamp0", (unsigned long)clamp(0));
  show("clamp500", (unsigned long)clamp(500));
  show("clamp_7", (unsigned long)clamp(-7));
  show("clamp_300", (unsigned long)clamp(-300));
  m = 0;
  for (int x = 0; x < 30; ++x) m = m * 3 + (unsigned long)outside(x);
  show("outside", m);
  m = 0;
  for (int x = 0; x < 12; ++x) m = m * 5 + (unsigned long)inside((unsigned char)x);
  show("inside", m);
  m = 0;
  // The loop passes both ends of signed char: -130 becomes 126 and 128 becomes -128 when wrapped,
  // and both still lie outside -5 to 5.
  for (int x = -130; x < 130; x += 3)
    m += (unsigned long)(x + 131) * (unsigned long)small_range((signed char)x);
  show("small_range", m);
  static const unsigned short shorts[] = {0, 999, 1000, 20000, 40000, 40001, 65535};
  m = 0;
  for (int k = 0; k < 7; ++k) m = m * 2 + (unsigned long)short_range(shorts[k]);
  show("short_range", m);
  // The lowest value is written as a subtraction because 2147483648 does not fit in a 32-bit int.
  static const int ends[] = {-2147483647 - 1, -2147483647, 0, 2147483646, 2147483647};
  m = 0;
  // One bit per input: just the two extremes return 1, so the bits read 10001, which is 17.
  for (int k = 0; k < 5; ++k) m = m * 2 + (unsigned long)int_ends(ends[k]);
  show("int_ends", m);
  m = 0;
  for (int x = -2; x < 3; ++x)
    for (int k = 0; k < 5; ++k) m = m * 2 + (unsigned long)loaded_range(x, &ends[k]);
  show("loaded_range", m);
  m = 0;
  for (unsigned long d = 1; d < 1000; d += 97) m = m * 3 + divides(123456789, d, 20);
  show("divides", m);
  show("divides_big", divides(4000000000ul, 70000, 10));
  static const unsigned long starts[] = {0, 65520, 65534, 131060, 4294967200ul};
  static const unsigned short wds[] = {1, 3, 255, 999, 65534, 65535};
  static const unsigned long lds[] = {65535, 65536, 65537, 1000000};
  m = 0;
  for (unsigned s = 0; s < 5; ++s)
    for (unsigned k = 0; k < 6; ++k) m = m * 13 + word_divides(starts[s], wds[k], 12);
  show("word_divides", m);
  m = 0;
  for (unsigned s = 0; s < 5; ++s)
    for (unsigned k = 0; k < 4; ++k) m = m * 13 + long_divides(starts[s], lds[k], 12);
  show("long_divides", m);
  sink = 1;
  return 0;
}
