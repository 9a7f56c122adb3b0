// A value chosen before a loop, f = (x || c) ? 0 : y * 7 with c = y > 3,
// added on every iteration: the arm that yields 0 is entered both from the
// test of x and from the test of c, so c alone does not tell which value f
// has. With x = 1 and y = 2 the sum is 10 (f = 0), never 10 + 14 * 4.
// levels: -O3 | -O2 -Os
// variants: --flags cost_inlining=on
#include "rig_print.h"

__attribute__((noinline)) int sum(int x, int y, int n) {
  int f = (x || y > 3) ? 0 : y * 7;
  int s = 10;
  for (int i = 0; i < n; i++) s += f;
  return s;
}

int main(void) {
  show("x1y2", sum(1, 2, 4));
  show("x0y2", sum(0, 2, 4));
  show("x0y5", sum(0, 5, 4));
  show("x1y5", sum(1, 5, 4));
  return 0;
}
