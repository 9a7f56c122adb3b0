// Checked arithmetic whose only calls pass constants: the parameters'
// ranges from the calls make the guarded divisions sit where the divisor
// has no value at all, and the range analysis must not divide by such a
// range's bounds (it stopped the compiler with an arithmetic exception).
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int mul_checked(int a, int b) {
  if (a > 0 && b > 0 && a > 2147483647 / b) return a;
  if (a <= 0 && b > 0 && a < (-2147483647 - 1) / b) return a;
  return a * b;
}

static int rem_checked(int a, int b) {
  if (b > 0 && a % b == 1) return -a;
  return a + b;
}

int main(void) {
  show("mul", (unsigned long)mul_checked(0, 0));
  show("rem", (unsigned long)rem_checked(7, 0));
  return 0;
}
