// Objects reached through an alias name and through their own: a store
// through one name is seen by a load through the other, also where the
// optimiser would forward a stored value, and an object written only
// through its alias is not taken as never written.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

int a[4];
extern int b[4] __attribute__((alias("a")));

static int counter = 7;
extern int counter_alias __attribute__((alias("counter")));

static const int seed_table[3] = {5, 6, 7};
static int table[3] = {10, 20, 30};
extern int table_alias[3] __attribute__((alias("table")));

NOINLINE int store_both(int i) {
  b[i] = 1;
  a[i] = 2;
  return b[i];
}

NOINLINE int store_other_order(int i) {
  a[i] = 3;
  b[i + 1] = 4;
  return a[i] + a[i + 1] * 10;
}

NOINLINE void bump(void) { counter_alias += 5; }
NOINLINE int read_counter(void) { return counter; }

NOINLINE void rewrite_table(int k) {
  int i;
  for (i = 0; i < 3; i++) table_alias[i] = seed_table[i] * k;
}
NOINLINE int read_table(int i) { return table[i]; }

int main(void) {
  show("store_both", (unsigned long)store_both(1));
  show("store_other", (unsigned long)store_other_order(2));
  bump();
  show("counter", (unsigned long)read_counter());
  rewrite_table(3);
  show("table", (unsigned long)(read_table(0) + read_table(1) * 100 + read_table(2) * 10000));
  show("a", (unsigned long)(a[0] + a[1] * 10 + a[2] * 100 + a[3] * 1000));
  return 0;
}
