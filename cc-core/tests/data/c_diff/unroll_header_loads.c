// A loop with a toggle whose exit test reads a table element in the
// header: each iteration must add its own element, not the one the first
// of a pair of iterations loaded. Beside it the same loop with the load in
// the body, and toggle loops whose values are read after the loop.
// levels: -O3
// variants: --flags unroll=on
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static volatile int count = 8;
static int a[16];

NOINLINE static int header_load(int n) {
  int i, x, u = 0, t = 0, s = 0;
  for (i = 0; x = a[i], i < n; i++) {
    u = u + t;
    t = 1 - t;
    s = s + x;
  }
  return s * 1000 + u;
}

NOINLINE static int body_load(int n) {
  int i, u = 0, t = 0, s = 0;
  for (i = 0; i < n; i++) {
    u = u + t;
    t = 1 - t;
    s = s + a[i];
  }
  return s * 1000 + u * 10 + t;
}

/* Behind a test, so that the values leave the loop through a phi. */
NOINLINE static int guarded_header_load(int n, int on) {
  int i, x, u = 0, t = 0, s = 0;
  if (on)
    for (i = 0; x = a[i], i < n; i++) {
      u = u + t;
      t = 1 - t;
      s = s + x;
    }
  return s * 1000 + u;
}

NOINLINE static int guarded_body_load(int n, int on) {
  int i, u = 0, t = 0, s = 0;
  if (on)
    for (i = 0; i < n; i++) {
      u = u + t;
      t = 1 - t;
      s = s + a[i];
    }
  return s * 1000 + u;
}

NOINLINE static int guarded_pointer(const int *p, int n, int on) {
  int i, t = 2, s = 0;
  if (on)
    for (i = 0; i < n; i++) {
      s = s * 3 + p[1];
      p += t;
      t = 2 - t;
    }
  return s;
}

NOINLINE static int down_toggle(int n) {
  int u = 0, t = 3;
  while (n != 0) {
    u = u + t;
    t = t ^ 5;
    n--;
  }
  return u * 10 + t;
}

int main(void) {
  int i;
  for (i = 0; i < 16; i++) a[i] = i * i + 17 * i;
  show("header_load", header_load(count));
  show("header_load7", header_load(count - 1));
  show("body_load", body_load(count));
  show("body_load5", body_load(count - 3));
  for (i = 0; i < 6; i++) show("down", down_toggle(i));
  for (i = 0; i < 10; i++) {
    show("guarded_header", guarded_header_load(i, count));
    show("guarded_body", guarded_body_load(i, count));
    show("guarded_pointer", guarded_pointer(a, i, count));
  }
  show("guarded_off", guarded_body_load(5, 0));
  return 0;
}
