// Loads that may or may not read what an earlier store or load of the same
// place left: through parameters that may point at the same object, through
// locals whose address a callee sees or not, through globals of this unit
// and exported ones, across calls of pure, constant and other functions,
// through volatile, and parts of a wider constant store.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int hidden = 3;      // never has its address taken
static int counter_priv;    // its address reaches bump()
int exported = 11;
int table[4] = {1, 2, 3, 4};
volatile int device = 5;

__attribute__((noinline)) int square(int x) __attribute__((const));
__attribute__((noinline)) int square(int x) { return x * x; }
__attribute__((noinline)) int peek(const int *p) __attribute__((pure));
__attribute__((noinline)) int peek(const int *p) { return *p + 1; }
__attribute__((noinline)) void bump(int *p) { *p += 5; }
__attribute__((noinline)) void touch_exported(void) { exported += 100; }

// *a and *b may be the same int.
__attribute__((noinline)) int through_params(int *a, int *b) {
  int x = *a;
  *b = 7;
  int y = *a;
  return x * 10 + y;
}

__attribute__((noinline)) int through_restrict(int *restrict a, int *restrict b) {
  int x = *a;
  *b = 9;
  return x + *a;
}

__attribute__((noinline)) int escaping_local(void) {
  int v = 4;
  bump(&v);
  int r = v;
  bump(&v);
  return r * 100 + v;
}

__attribute__((noinline)) int private_local(int k) {
  int arr[3] = {k, k + 1, k + 2};
  touch_exported();
  return arr[0] + arr[2] * 10;
}

__attribute__((noinline)) int globals_across_calls(void) {
  int a = exported;
  touch_exported();
  int b = exported;
  int c = hidden;
  touch_exported();
  int d = hidden;
  counter_priv = 1;
  bump(&counter_priv);
  return a + b + c * 1000 + d * 10000 + counter_priv * 100000;
}

__attribute__((noinline)) int across_pure_calls(int *p) {
  int a = *p;
  int s = square(a) + square(a);
  int q = peek(p);
  int b = *p;
  return s + q * 3 + b * 7;
}

__attribute__((noinline)) int volatile_reads(void) {
  int a = device;
  device = a + 1;
  int b = device;
  return a * 10 + b + device;
}

union word {
  int whole;
  short halves[2];
  unsigned short uhalves[2];
};

__attribute__((noinline)) int partial_reads(int sel) {
  union word w;
  w.whole = 0x8000ffff;
  int hi = w.halves[0];
  int lo = w.halves[1];
  int uhi = w.uhalves[0];
  w.whole = 0x12345678 + sel;
  return hi + lo * 3 + uhi + w.uhalves[1] + w.halves[0];
}

__attribute__((noinline)) int loop_private(int n) {
  hidden = 6;
  int s = 0;
  for (int i = 0; i < n; i++) s += hidden + table[i & 3];
  return s;
}

__attribute__((noinline)) int loop_store(int n, int *p) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    s += *p;
    *p = i;
  }
  return s + *p;
}

int main(void) {
  int one = 1, two = 2;
  show("params same", (unsigned long)through_params(&one, &one));
  one = 1;
  show("params apart", (unsigned long)through_params(&one, &two));
  show("restrict", (unsigned long)through_restrict(&one, &two));
  show("escaping local", (unsigned long)escaping_local());
  show("private local", (unsigned long)private_local(3));
  show("globals", (unsigned long)globals_across_calls());
  show("pure", (unsigned long)across_pure_calls(&two));
  show("volatile", (unsigned long)volatile_reads());
  show("partial", (unsigned long)partial_reads(1));
  show("loop private", (unsigned long)loop_private(9));
  show("loop store", (unsigned long)loop_store(5, &one));
  show("exported", (unsigned long)exported);
  return 0;
}
