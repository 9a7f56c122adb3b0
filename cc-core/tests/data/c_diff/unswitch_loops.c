// Loops whose decisions do not change inside them: branches on flag
// parameters and on values computed before the loop (both arms in the
// loop, one arm leaving it), nested loops with the test in the inner and
// in the outer loop, a loop holding two inner loops, values of the loop
// read after it, comparisons made before the loop and used as numbers
// inside it, and volatile loads in the body.
// levels: -O3 | -O2 -Os
// variants: --flags cost_inlining=on
#include "rig_print.h"

static int a[64];
static volatile int ticks;

__attribute__((noinline)) void add_or_sub(int n, int mode, int k) {
  for (int i = 0; i < n; i++)
    if (mode) a[i] += k;
    else a[i] -= k;
}

__attribute__((noinline)) int find_or_count(int n, int stop_early, int key) {
  int count = 0, i;
  for (i = 0; i < n; i++) {
    if (a[i] == key) {
      if (stop_early) break;
      count++;
    }
    count += a[i] & 1;
  }
  return count * 100 + i;
}

__attribute__((noinline)) int computed_flag(int n, int lo, int hi) {
  int wide = hi - lo > 10;
  int s = 0, last = 0;
  for (int i = 0; i < n; i++) {
    if (wide) s += a[i] * 2;
    else s ^= a[i];
    last = s + i;
  }
  return s + last;
}

__attribute__((noinline)) int nested_inner(int n, int m, int flag) {
  int s = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++)
      if (flag) s += a[i + j];
      else s -= a[j] * 3;
  return s;
}

__attribute__((noinline)) int nested_outer(int n, int m, int flag) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    if (flag) s += i;
    else s -= 2 * i;
    for (int j = 0; j < m; j++) s += a[j];
  }
  return s;
}

__attribute__((noinline)) int two_inner(int n, int m, int flag) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    if (flag) s += 5;
    for (int j = 0; j < m; j++) s += a[j];
    for (int j = m; j > 0; j--) s ^= a[j];
  }
  return s;
}

__attribute__((noinline)) int compare_as_value(int n, int x, int y) {
  int less = x < y;
  int s = 0;
  for (int i = 0; i < n; i++) s += less + a[i];
  return s;
}

__attribute__((noinline)) int phi_value(int n, int x, int y) {
  int v = x > 3 ? 1 : y * 5;
  int s = 0;
  for (int i = 0; i < n; i++) s += v * a[i];
  return s;
}

__attribute__((noinline)) int volatile_body(int n, int flag) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    if (flag) s += ticks;
    else s -= ticks + 1;
    ticks = i;
  }
  return s;
}

int main(void) {
  for (int i = 0; i < 64; i++) a[i] = (i * 37) % 11 - 3;
  add_or_sub(20, 1, 4);
  add_or_sub(30, 0, 2);
  unsigned long h = 0;
  for (int i = 0; i < 64; i++) h = h * 31 + (unsigned long)a[i];
  show("arr", h);
  show("find1", find_or_count(40, 1, a[7]));
  show("find0", find_or_count(40, 0, a[7]));
  show("flag1", computed_flag(40, 0, 20));
  show("flag0", computed_flag(40, 5, 8));
  show("in1", nested_inner(6, 9, 1));
  show("in0", nested_inner(6, 9, 0));
  show("out1", nested_outer(7, 5, 1));
  show("out0", nested_outer(7, 5, 0));
  show("two1", two_inner(4, 6, 1));
  show("two0", two_inner(4, 6, 0));
  show("cmp1", compare_as_value(30, 1, 2));
  show("cmp0", compare_as_value(30, 2, 1));
  show("phi4", phi_value(20, 4, 3));
  show("phi2", phi_value(20, 2, 3));
  ticks = 3;
  show("vol1", volatile_body(10, 1));
  show("vol0", volatile_body(10, 0));
  return 0;
}
