// Loops that only count their rounds in a register: `while (n--)`,
// `while (n-- > 0)`, and counters from 0 up to a bound with <, unsigned <
// and != tests, in int, unsigned and short, with counts of 0, 1, negative
// ones and counts past 65535 that need the upper word of the count; a
// counter read after its loop and a loop left from inside the body.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static volatile int seed = 3;

static long data[64];

NOINLINE static unsigned long count_down(int n, unsigned long h) {
  while (n--) h = h * 33u ^ 5u;
  return h;
}

NOINLINE static unsigned long count_positive(int n, unsigned long h) {
  while (n-- > 0) h = h * 33u ^ 7u;
  return h;
}

NOINLINE static unsigned long count_up(int n, unsigned long h) {
  for (int i = 0; i < n; i++) h = h * 31u + 11u;
  return h;
}

NOINLINE static unsigned long count_up_unsigned(unsigned n, unsigned long h) {
  for (unsigned i = 0; i < n; i++) h = h * 31u + 13u;
  return h;
}

NOINLINE static unsigned long count_up_ne(unsigned n, unsigned long h) {
  for (unsigned i = 0; i != n; i++) h = h * 29u + 3u;
  return h;
}

NOINLINE static unsigned long count_short(short n, unsigned long h) {
  for (short i = 0; i < n; i++) h = h * 31u + 17u;
  return h;
}

NOINLINE static long walk_sum(const long *p, int n) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}

NOINLINE static void walk_fill(long *p, int n, long v) {
  while (n-- > 0) *p++ = v++;
}

NOINLINE static void walk_copy(long *d, const long *s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] + 1;
}

NOINLINE static int read_after(int n) {
  int i;
  for (i = 0; i < n; i++) data[i & 63] += i;
  return i;
}

NOINLINE static int left_inside(const long *p, int n, long v) {
  int k = 0;
  while (n--) {
    if (*p++ == v) return k;
    k += 2;
  }
  return -1;
}

int main(void) {
  int k = seed;
  static const int counts[] = {0, 1, 2, -1, -70000, 65535, 65536, 65537, 131075};
  for (unsigned c = 0; c < sizeof counts / sizeof counts[0]; c++) {
    int n = counts[c] + (k - 3);
    show("down", count_down(n > 0 ? n : 0, 1u));
    show("positive", count_positive(n, 2u));
    show("up", count_up(n, 3u));
    show("up_u", count_up_unsigned(n > 0 ? (unsigned)n : 0u, 4u));
    show("up_ne", count_up_ne(n > 0 ? (unsigned)n : 0u, 5u));
    show("short", count_short((short)n, 6u));
  }
  for (int i = 0; i < 64; i++) data[i] = i * 7 - k;
  show("sum", (unsigned long)walk_sum(data, 64));
  show("sum0", (unsigned long)walk_sum(data, 0));
  walk_fill(data + 3, 40, -k);
  walk_fill(data, -4, 9);
  show("fill", (unsigned long)walk_sum(data, 64));
  walk_copy(data + 1, data + 20, 30);
  walk_copy(data, data, -2);
  show("copy", (unsigned long)walk_sum(data, 64));
  show("after", (unsigned long)read_after(k + 40));
  show("after0", (unsigned long)read_after(-k));
  show("inside", (unsigned long)left_inside(data, 64, data[17]));
  show("inside_all", (unsigned long)left_inside(data, 10, 12345));
  return 0;
}
