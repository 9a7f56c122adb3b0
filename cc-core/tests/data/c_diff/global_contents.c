// Loads of globals whose contents the compiler may know: statics that one
// function writes and another reads (their initial bytes are no longer
// what a load finds), a static a function reads before it writes it and is
// called twice, constant tables and string literals read at constant
// offsets, a constant table of function pointers called through, stores
// reaching loads across branches and calls, pointer offset chains, integer
// images of pointers turned back into pointers, and narrowed signed shifts.
#include "rig_print.h"

typedef unsigned long uptr;

static int counter = 5;
__attribute__((noinline)) void bump(void) { counter++; }
__attribute__((noinline)) int get(void) { return counter; }

static int state = 1;
__attribute__((noinline)) int step(int c) {
  int old = state;
  if (c) state = old * 2;
  return old;
}

static int never_written = 77;
__attribute__((noinline)) int read_never(void) { return never_written + 1; }

static const int tab[] = {3, 1, 4, 1, 5, 9, 2, 6};
static const short halves[] = {-2, 300, -32768};
static const char name[] = "da-zo";

__attribute__((noinline)) int constants(void) {
  return tab[2] * 1000 + tab[7] * 100 + halves[0] + halves[2] / 1024 + name[3] + "hello"[1] + "ab"[2];
}

__attribute__((noinline)) int inc(int x) { return x + 1; }
__attribute__((noinline)) int dec(int x) { return x - 1; }
static int (*const ops[])(int) = {inc, dec};

__attribute__((noinline)) int dispatch(int v) { return ops[1](v) * 10 + ops[0](v); }

static int shared;
__attribute__((noinline)) void clobber(void) { shared = 40; }

__attribute__((noinline)) int across(int c) {
  shared = 7;
  int a = c ? 1 : 2;
  int b = shared;
  clobber();
  return a * 1000 + b * 10 + shared;
}

__attribute__((noinline)) int loop_sum(int n) {
  int t = 0;
  for (int i = 0; i < n; ++i) {
    shared = i;
    t += shared + tab[i & 7];
  }
  return t;
}

__attribute__((noinline)) int chains(int *a) {
  int *p = a + 2;
  int *q = p + 3;
  char *r = (char *)q - 8;
  return *q * 100 + *(int *)r;
}

__attribute__((noinline)) int images(int *a) {
  int *p = (int *)((uptr)a + 8);
  int *q = (int *)((uptr)(a + 4) - 4);
  int *s = (int *)((uptr)a + 0);
  return *p * 100 + *q * 10 + *s;
}

__attribute__((noinline)) int shifts(signed char x, short y, int k) {
  signed char a = (signed char)(x >> 2);
  short b = (short)(x >> 1);
  signed char c = (signed char)(y >> (k & 7));
  return a * 1000000 + b * 1000 + c;
}

int main(void) {
  int arr[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  bump();
  show("counter", (unsigned long)(get() * 10 + counter));
  show("step1", (unsigned long)step(1));
  show("step2", (unsigned long)step(1));
  show("step3", (unsigned long)step(0));
  show("never", (unsigned long)read_never());
  show("constants", (unsigned long)constants());
  show("dispatch", (unsigned long)dispatch(8));
  show("across1", (unsigned long)across(1));
  show("across0", (unsigned long)across(0));
  show("loop", (unsigned long)loop_sum(11));
  show("chains", (unsigned long)chains(arr));
  show("images", (unsigned long)images(arr));
  show("shifts1", (unsigned long)shifts(-97, -3000, 3));
  show("shifts2", (unsigned long)shifts(127, 32767, 9));
  return 0;
}
