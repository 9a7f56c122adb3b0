// Divisions and remainders whose dividend's range stays below the divisor:
// a widened boolean by a 64-bit constant, a byte by 256 and 300, a masked
// value by a divisor a branch keeps above it; beside them the ones that
// must stay, a dividend that reaches the divisor and one that may be
// negative. A constant table whose address a writable pointer holds is
// read by its known bytes and through the pointer.
// levels: -O2 | --lto -O2 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

volatile int input = 5;
volatile int divisor = 12;

NOINLINE long long widened_boolean(int x) {
  long long b = x != 0;
  return b % 1664947237LL + b / 1664947237LL;
}

NOINLINE unsigned bytes(unsigned char c) {
  return c / 256 + c % 256 + (c % 300) * 2;
}

NOINLINE int below_divisor(int x, int d) {
  if (d < 10 || d > 20) return -1;
  int m = x & 7;
  return m % d + (m / d) * 100;
}

NOINLINE int reaching(int x) {
  int m = x & 15;
  return m % 15 + (m / 15) * 100;
}

NOINLINE int maybe_negative(signed char c) {
  return c % 200 + (c / 200) * 1000;
}

static const unsigned char table[4] = {3, 1, 4, 1};
static const unsigned char *cursor = &table[0];

NOINLINE int through_cursor(int i) {
  cursor = &table[i & 3];
  return table[2] * 10 + *cursor;
}

int main(void) {
  show("widened_boolean", (unsigned long)widened_boolean(input));
  show("widened_zero", (unsigned long)widened_boolean(input - 5));
  show("bytes", bytes((unsigned char)(input * 51)));
  show("below_divisor", (unsigned long)below_divisor(input + 2, divisor));
  show("reaching", (unsigned long)reaching(input + 10));
  show("maybe_negative", (unsigned long)maybe_negative((signed char)(-input * 25)));
  show("through_cursor", (unsigned long)through_cursor(input - 2));
  return 0;
}
