// Loops with invariant work: address arithmetic with an invariant offset,
// reads of globals and through pointers with and without stores in the
// loop, sums kept in *p, guarded divisions (one by zero that must never
// run), loops that run no times and top-tested loops over arrays.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

// Fills two shared arrays, runs small summing, dividing and copying loops over them, and prints
// what each yields. The calls are not independent: sum_global_written replaces the first 20 cells
// of table with running totals and leaves gscale at 5, and read_through_written then changes the
// first 12 again. Later results therefore depend on the order of calls in main.
static int table[64];
static short shorts[64];
static volatile int vcount;
int gscale = 3;
int gbias;

static unsigned long sum_scaled(const int *a, int n, int k) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s += (unsigned long)(a[i] * k);
  return s;
}

static unsigned long sum_global(const int *a, int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s += (unsigned long)(a[i] * gscale + gbias);
  return s;
}

// A store in the loop may change the global the loop reads.
static unsigned long sum_global_written(int *a, int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    s += (unsigned long)(a[i] * gscale);
    // Takes effect from i = 4, because a[3] has already been multiplied by the old scale.
    if (i == 3) gscale = 5;
    a[i] = (int)s;
  }
  return s;
}

static unsigned long read_through(const int *p, const int *a, int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s += (unsigned long)(a[i] + *p);
  return s;
}

// *p is one of the cells written: its reads must follow the stores.
static unsigned long read_through_written(int *p, int *a, int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    // With p at a[5], trips 0 to 4 add the old value, trip 5 doubles the cell, and later trips add
    // the doubled value.
    a[i] += *p;
    s += (unsigned long)a[i];
  }
  return s;
}

static void sum_into(int *p, const int *x, int n) {
  int i;
  for (i = 0; i < n; i++) *p += x[i];
}

static void sum_into_early(int *p, const int *x, int n) {
  int i;
  for (i = 0; i < n; i++) {
    *p += x[i];
    // Tested after the store, so the sum that passes 200 stays in *p: from 150, adding 40 gives
    // 190, adding 47 gives 237, and the loop ends.
    if (*p > 200) break;
  }
}

static unsigned long guarded_div(const int *a, int n, unsigned short d) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++)
    if (d != 0) s += 60000u / d + (unsigned)a[i];
  return s;
}

// Divisors 0 and -1 skip both divisions and give 0; -1 is excluded because the lowest int divided
// by it overflows.
static long guarded_signed(const int *a, int n, int d) {
  long s = 0;
  int i;
  for (i = 0; i < n; i++)
    if (d != 0 && d != -1) s += a[i] % d + 1000 / d;
  return s;
}

static unsigned long div_after_guard(const int *a, int n, unsigned short d) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    // Must run before the division: with a[0] = -1 and d = 0 the loop ends here and nothing is
    // divided.
    if (a[i] < 0) break;
    s += (unsigned long)a[i] / d;
  }
  return s;
}

static unsigned long strided(short *dst, const short *src, int n, int off) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    dst[i * 2] = src[i + off];
    // The cast through unsigned short adds a negative element as 0 to 65535 rather than
    // sign-extended.
    s += (unsigned long)(unsigned short)dst[i * 2];
  }
  return s;
}

static unsigned long zero_trip(const int *a, int from, int to, int k) {
  unsigned long s = 7;
  int i;
  // The divisor to - from is zero exactly when the range is empty, so k / (to - from) may only be
  // evaluated inside a trip. For 5 to 5 the result is the initial 7.
  for (i = from; i < to; i++) s += (unsigned long)(a[i] * k) + (unsigned long)(k / (to - from));
  return s;
}

static unsigned long top_tested(const int *a, int n, const int *q) {
  unsigned long s = 0;
  int i = 0;
  while (i++ < n) s += (unsigned long)*q + (unsigned long)a[i - 1];
  // The failing test also increments i, so n = 12 adds 13 and n = 0 returns 1.
  return s + (unsigned long)i;
}

static unsigned long nested(const int *a, int n, int m, int k) {
  unsigned long s = 0;
  int i, j;
  for (i = 0; i < n; i++)
    for (j = 0; j < m; j++) s += (unsigned long)(a[(i * m + j) & 63] * (k + i));
  return s;
}

// Each trip has to read vcount anew, even though the value stays 3 here and four trips give 12.
static unsigned long volatile_read(int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s += (unsigned long)vcount;
  return s;
}

int main(void) {
  int i, cell = 2, acc = 0;
  for (i = 0; i < 64; i++) {
    table[i] = i * 7 - 100;
    shorts[i] = (short)(i * 301);
  }
  show("scaled", sum_scaled(table, 40, 9));
  show("scaled0", sum_scaled(table, 0, 9));
  gbias = 11;
  show("global", sum_global(table, 50));
  show("global_written", sum_global_written(table, 20));
  show("gscale", (unsigned long)gscale);
  show("through", read_through(&cell, table, 30));
  show("through_written", read_through_written(&table[5], table, 12));
  sum_into(&acc, table, 33);
  show("acc", (unsigned long)acc);
  acc = 0;
  sum_into(&acc, table, 0);
  show("acc0", (unsigned long)acc);
  acc = 150;
  sum_into_early(&acc, table + 20, 30);
  show("acc_early", (unsigned long)acc);
  show("div0", guarded_div(table, 10, 0));
  show("div7", guarded_div(table, 10, 7));
  show("signed0", (unsigned long)guarded_signed(table, 9, 0));
  show("signedm1", (unsigned long)guarded_signed(table, 9, -1));
  show("signed3", (unsigned long)guarded_signed(table, 9, -3));
  // Puts a negative value first so that the call with divisor 0 stops before dividing.
  table[0] = -1;
  show("after_guard", div_after_guard(table, 10, 0));
  table[0] = 4;
  show("after_guard5", div_after_guard(table, 10, 5));
  show("strided", strided(shorts + 32, shorts, 10, 3));
  show("zero_trip", zero_trip(table, 5, 5, 3));
  show("zero_trip2", zero_trip(table, 5, 9, 3));
  show("top", top_tested(table, 12, &cell));
  show("top0", top_tested(table, 0, &cell));
  show("nested", nested(table, 5, 6, 2));
  vcount = 3;
  show("volatile", volatile_read(4));
  return 0;
}
