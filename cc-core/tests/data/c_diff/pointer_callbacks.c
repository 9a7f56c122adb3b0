// Calls through function pointers that live across other calls: a pointer
// parameter called in a loop whose calls pass pointers of their own (its
// incoming argument register is reused for them), the pointer in each
// argument position, handlers kept in a callee-saved register over a call
// and then called in tail position, and pointers returned by calls.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl | --abi purec
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static long inc(long *p, long *q) { return *p + *q + 1; }
static long dec(long *p, long *q) { return *p - *q - 1; }
static long twice_at(long *p) { return 2 * *p; }

// The pointer arrives in the second address register and the loop's calls
// fill both address registers with their own arguments.
NOINLINE long run(long *v, long n, long (*f)(long *, long *)) {
  long s = 0, i;
  for (i = 0; i < n; i++) s += f(&v[i], &v[i]);
  return s;
}

// The pointer first, the data after it.
NOINLINE long run_first(long (*f)(long *, long *), long n, long *v) {
  long s = 0, i;
  for (i = 0; i < n; i++) s += f(&v[i], &v[n - 1 - i]);
  return s;
}

// Two pointers, both live across every call.
NOINLINE long run_two(long (*f)(long *, long *), long (*g)(long *), long *v, long n) {
  long s = 0, i;
  for (i = 0; i < n; i++) s = s * 3 + f(&v[i], &v[0]) + g(&v[i]);
  return s;
}

// The pointer last, behind data in every register a call takes.
NOINLINE long run_last(long a, long b, long *v, long *w, long (*f)(long *, long *)) {
  long s = a, i;
  for (i = 0; i < b; i++) s += f(v + i, w + i) * (i + 1);
  return s;
}

// A result returned through a pointer after a call made while holding it.
static int twice(int x) { return 2 * x; }
static int negate(int x) { return -x; }
static int (*volatile hook)(int) = twice;
static volatile int noise;
NOINLINE void disturb(int seed) {
  int i;
  for (i = 0; i < 4; i++) noise = noise * 31 + seed + i;
}
// The call in between goes through a pointer too, so it may write every
// scratch register.
static void (*volatile disturb_ptr)(int) = disturb;
NOINLINE int run_hook(int x) {
  int (*fn)(int) = hook;
  disturb_ptr(1);
  return fn(x);
}
// The same with the pointer a parameter and a second call in between.
NOINLINE int run_given(int (*fn)(int), int x) {
  disturb_ptr(x);
  disturb(x + 1);
  return fn(x + 1);
}

// A pointer that comes back from a call, called at once and kept.
typedef long (*Binary)(long *, long *);
static Binary pick(int k) { return k & 1 ? dec : inc; }
NOINLINE long through_picked(long *v, int n) {
  long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    Binary b = pick(i);
    s += b(&v[i], &v[0]);
    s += b(&v[0], &v[i]);
  }
  return s;
}

// A handler stored in a struct, read once and used around calls.
struct Handler {
  long (*on)(long *);
  long count;
};
NOINLINE long drive(struct Handler *h, long *v, int n) {
  long (*on)(long *) = h->on;
  long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    disturb(i);
    s += on(&v[i]);
    h->count++;
  }
  return s;
}

int main(void) {
  long v[5] = {1, 2, 3, 40, 500};
  long w[5] = {7, 6, 5, 4, 3};
  struct Handler h = {twice_at, 0};
  show("run", (unsigned long)run(v, 3, inc));
  show("run_dec", (unsigned long)run(v, 5, dec));
  show("run_first", (unsigned long)run_first(inc, 5, v));
  show("run_two", (unsigned long)run_two(dec, twice_at, v, 5));
  show("run_last", (unsigned long)run_last(10, 5, v, w, inc));
  show("run_hook", (unsigned long)run_hook(21));
  hook = negate;
  show("run_hook_neg", (unsigned long)run_hook(21));
  show("run_given", (unsigned long)run_given(twice, 8));
  show("through_picked", (unsigned long)through_picked(v, 5));
  show("drive", (unsigned long)drive(&h, v, 5));
  show("count", (unsigned long)h.count);
  return 0;
}
