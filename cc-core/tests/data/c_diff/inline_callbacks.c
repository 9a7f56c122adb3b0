// Static comparison and step functions passed to a static sort and to a
// looping walker: at -O3 the walker is cloned for each known callback and
// the callbacks are inlined into the clones; the clones and the originals,
// also called through a pointer, give the same results. A function that a
// callback calls again while it runs keeps its own state.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int ascending(const void *a, const void *b) {
  return *(const int *)a - *(const int *)b;
}
static int descending(const void *a, const void *b) {
  return *(const int *)b - *(const int *)a;
}

static void sort(int *v, int n, int (*cmp)(const void *, const void *)) {
  for (int i = 1; i < n; i++) {
    int x = v[i], j = i - 1;
    while (j >= 0 && cmp(&v[j], &x) > 0) {
      v[j + 1] = v[j];
      j--;
    }
    v[j + 1] = x;
  }
}

static int walk(int x, int (*f)(int), int n) {
  for (int i = 0; i < n; i++) x = f(x);
  return x;
}
static int inc(int x) { return x + 1; }
static int dbl(int x) { return x * 2; }
static int dec(int x) { return x - 1; }
static int neg(int x) { return -x; }
static int sq(int x) { return x * x; }

static int level;
static int depth;
static int reenter(int v);
static int callback(int x) {
  if (depth == 0) {
    depth = 1;
    reenter(level + 10);
  }
  return x;
}
static int reenter(int v) {
  level = v;
  if (v < 10) walk(0, callback, 1);
  return level;
}

int main(void) {
  int v[8] = {5, 3, 9, 1, 7, 2, 8, 4};
  sort(v, 8, ascending);
  unsigned long h = 0;
  for (int i = 0; i < 8; i++) h = h * 16 + (unsigned long)v[i];
  show("asc", h);
  sort(v, 8, descending);
  h = 0;
  for (int i = 0; i < 8; i++) h = h * 16 + (unsigned long)v[i];
  show("desc", h);
  int (*volatile f)(int) = dbl;
  show("walk", (unsigned long)(walk(1, inc, 5) + walk(1, inc, 7) + walk(1, dbl, 4) +
                               walk(9, dec, 3) + walk(2, neg, 3) + walk(2, sq, 2) +
                               walk(1, f, 3)));
  show("reenter", (unsigned long)reenter(1));
  show("level", (unsigned long)level);
  return 0;
}
