// Counted loops and the values they leave behind: loops counting up, down,
// by steps other than one, with `!=` and with the bound on the left,
// pointers walking to an end pointer; accumulators of every integer type,
// some wrapping past their type's range (an unsigned sum stepping below
// zero, a byte past 255), read only after the loop; dead loops beside
// live ones, a loop that ends only for some inputs, and repeated loads of
// a field in both arms of a branch.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static volatile int seed = 3;

__attribute__((noinline)) static int last_index_by_three(int x) {
  int j;
  for (j = 0; j < 50; j += 3) {
  }
  return j + x;
}

__attribute__((noinline)) static int sum_and_last(int x) {
  int s = 0, i, j;
  for (i = 0; i < 100; i++) s += i;
  for (j = 0; j < 50; j += 3) {
  }
  return s + j + x;
}

__attribute__((noinline)) static int down_by_two(int x) {
  int i, s = x;
  for (i = 10; i != 0; i -= 2) s += 7;
  return s * 3 + i;
}

__attribute__((noinline)) static int down_inclusive(int x) {
  int i, s = 0;
  for (i = 20; i >= 0; i -= 3) s += x;
  return s + i;
}

__attribute__((noinline)) static int bound_on_the_left(int x) {
  int i, s = 1;
  for (i = 0; 12 > i; ++i) s -= x;
  return s + i;
}

__attribute__((noinline)) static unsigned unsigned_down(void) {
  unsigned s = 0;
  int i;
  for (i = 0; i < 10; i++) s -= 1;
  return s;
}

__attribute__((noinline)) static int unsigned_down_compare(void) {
  unsigned s = 0;
  int i;
  for (i = 0; i < 10; i++) s -= 1;
  return s == 4294967286u;
}

__attribute__((noinline)) static unsigned unsigned_from(unsigned p) {
  unsigned s = p;
  int i;
  for (i = 0; i < 10; i++) s -= 3;
  return s;
}

__attribute__((noinline)) static unsigned char byte_wraps(void) {
  unsigned char s = 200;
  int i;
  for (i = 0; i < 10; i++) s += 10;
  return s;
}

__attribute__((noinline)) static signed char signed_byte_wraps(void) {
  signed char s = 100;
  int i;
  for (i = 0; i < 3; i++) s += 10;
  return s;
}

__attribute__((noinline)) static unsigned short short_sum_of_counter(void) {
  unsigned short s = 65530;
  unsigned short i;
  for (i = 0; i < 5; i++) s += i;
  return s;
}

__attribute__((noinline)) static short short_from(short p) {
  short s = p;
  int i;
  for (i = 0; i < 1000; i++) s += 100;
  return s;
}

__attribute__((noinline)) static long long wide_sum(long long p) {
  long long s = p;
  int i;
  for (i = 0; i < 40; i++) s += 1000000;
  return s;
}

__attribute__((noinline)) static int affine_sum(void) {
  int i, s = 7;
  for (i = 1; i <= 9; i += 2) s += 4 * i - 1;
  return s;
}

__attribute__((noinline)) static int byte_of_counter(void) {
  int i, s = 0;
  for (i = 0; i < 300; i++) s += (unsigned char)i;
  return s;
}

__attribute__((noinline)) static int invariant_sum(int x) {
  int i, s = 0;
  for (i = 0; i < 10; i++) s += x;
  return s;
}

__attribute__((noinline)) static int invariant_difference(int x, int y) {
  int i, s = y;
  for (i = 0; i < 25; i++) s -= x;
  return s;
}

static int table[10] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};

__attribute__((noinline)) static int pointer_walk(int *a) {
  int *p, s = 0;
  for (p = a; p != a + 10; ++p) s += *p;
  return s + (int)(p - a);
}

__attribute__((noinline)) static int pointer_end(const int *a, int n) {
  const int *p, *e = a + n;
  int c = 0;
  for (p = a; p < e; p += 2) c++;
  return c;
}

__attribute__((noinline)) static int dead_loops(int x) {
  int i, t = 0;
  for (i = 0; i < 100; i++) t += i * x;
  for (i = 0; i < 7; i++) {
  }
  return x;
}

// Ends for even starts only; here it is started where it ends.
__attribute__((noinline)) static int ends_sometimes(int x) {
  while (x != 0) x = (x + 2) & 7;
  return 5;
}

__attribute__((noinline)) static int to_a_parameter(int n) {
  int i;
  for (i = 0; i < n; i++) {
  }
  return i;
}

struct point {
  int x, y;
  short tag;
};

__attribute__((noinline)) static int field_in_both_arms(struct point *p, int c) {
  int r;
  if (c)
    r = p->x + 1;
  else
    r = p->x * 2;
  return r + p->x;
}

__attribute__((noinline)) static int field_after_store(struct point *p, struct point *q, int c) {
  int r = p->y;
  if (c) {
    q->y = 40;
    r += p->y;
  } else {
    p->tag = 9;
    r -= p->y;
  }
  return r;
}

__attribute__((noinline)) static int pick(const int *a, int i, int j, int c) {
  int k, u = a[i], v = a[j];
  if (c)
    k = i;
  else
    k = j;
  return a[k] + u - v;
}

int main(void) {
  struct point pt = {11, 22, 3};
  struct point other = {1, 2, 3};
  int x = seed;
  show("last_index_by_three", last_index_by_three(x));
  show("sum_and_last", sum_and_last(x));
  show("down_by_two", down_by_two(x));
  show("down_inclusive", down_inclusive(x));
  show("bound_on_the_left", bound_on_the_left(x));
  show("unsigned_down", unsigned_down());
  show("unsigned_down_compare", unsigned_down_compare());
  put_text(unsigned_down_compare() ? "ok\n" : "bad\n");
  show("unsigned_from", unsigned_from(x));
  show("byte_wraps", byte_wraps());
  show("signed_byte_wraps", (unsigned long)(long)signed_byte_wraps());
  show("short_sum_of_counter", short_sum_of_counter());
  show("short_from", (unsigned long)(long)short_from((short)x));
  show64("wide_sum", (unsigned long long)wide_sum(x));
  show("affine_sum", affine_sum());
  show("byte_of_counter", byte_of_counter());
  show("invariant_sum", invariant_sum(x));
  show("invariant_difference", invariant_difference(x, 1000));
  show("pointer_walk", pointer_walk(table));
  show("pointer_end", pointer_end(table, x + 4));
  show("dead_loops", dead_loops(x));
  show("ends_sometimes", ends_sometimes(x - 1));
  show("to_a_parameter", to_a_parameter(x * 5));
  show("field_in_both_arms 1", field_in_both_arms(&pt, 1));
  show("field_in_both_arms 0", field_in_both_arms(&pt, 0));
  show("field_after_store 1", field_after_store(&pt, &pt, 1));
  pt.y = 22;
  show("field_after_store 0", field_after_store(&pt, &other, 0));
  show("pick 1", pick(table, 2, 5, 1));
  show("pick 0", pick(table, 2, 5, 0));
  return 0;
}
