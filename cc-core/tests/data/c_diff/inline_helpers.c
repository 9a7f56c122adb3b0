// Calls replaced by their callees' bodies: chains of small static helpers,
// helpers returning narrow types to wider uses, always_inline and noinline
// functions, a flatten caller, a callee of the stack convention, helpers
// in loops and a callee that never returns, called only on an error path.
// Functions whose address is taken still exist and are called through it.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#ifdef __kz_cc__
#define STD __stdargs
#else
#define STD
#endif
#define NOINLINE __attribute__((noinline))
#define ALWAYS __attribute__((always_inline)) inline

static int sq(int x) { return x * x; }
static int add3(int a, int b, int c) { return a + b + c; }
static int poly(int x) { return add3(sq(x), 3 * x, 1); }
static unsigned char low_byte(int x) { return (unsigned char)x; }
static signed char low_signed(int x) { return (signed char)x; }
static short half(int x) { return (short)(x >> 1); }
static unsigned short uhalf(unsigned x) { return (unsigned short)(x >> 1); }
static ALWAYS int forced(int x) { return x * 5 + 1; }
static NOINLINE int kept(int x) { return x - 7; }
static STD int stack_sum(int a, int b) { return a * 2 + b; }
static int clamp(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}
static int pick(int k) {
  switch (k & 3) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    default: return 44;
  }
}
static void fail(int code) {
  show("fail", (unsigned long)code);
  for (;;) {
  }
}
static int checked(int v) {
  if (v < 0) fail(v);
  return v + 1;
}

struct Acc {
  int sum;
  int count;
};
static void acc_add(struct Acc *a, int v) {
  a->sum += v;
  a->count++;
}
static int acc_mean(const struct Acc *a) { return a->count ? a->sum / a->count : 0; }

static int twice(int (*f)(int), int x) { return f(f(x)); }
static int step(int x) { return x + 3; }

__attribute__((flatten)) static int flat(int x) { return poly(x) + clamp(x, 2, 9) + forced(x); }

static int deep4(int x) { return x ^ 0x55; }
static int deep3(int x) { return deep4(x) + 1; }
static int deep2(int x) { return deep3(x) * 2; }
static int deep1(int x) { return deep2(x) - 3; }

// A local array set before an inlined call and read after it.
static int bump(int x) { return x + 1; }
static NOINLINE int table_mix(int i) {
  int a[4] = {0, 0, 0, 0};
  int k = bump(i);
  a[i & 3] = k;
  return a[(i + 1) & 3] + a[i & 3];
}

int (*volatile keep_ptr)(int) = sq;

int main(void) {
  int s = 0;
  struct Acc acc = {0, 0};
  for (int i = 0; i < 12; i++) {
    s += poly(i) + clamp(i * 3, 4, 20) + pick(i);
    acc_add(&acc, i * i);
  }
  show("sum", (unsigned long)s);
  show("mean", (unsigned long)acc_mean(&acc));
  show("low", low_byte(300) + low_byte(-1));
  show("lows", (unsigned long)(low_signed(200) + 1000));
  show("half", (unsigned long)half(-7));
  show("uhalf", uhalf(0xffff3u));
  show("forced", (unsigned long)forced(8));
  show("kept", (unsigned long)kept(8));
  show("stack", (unsigned long)stack_sum(5, 6));
  show("checked", (unsigned long)checked(41));
  show("twice", (unsigned long)twice(step, 4));
  show("flat", (unsigned long)flat(6));
  show("deep", (unsigned long)deep1(9));
  show("ptr", (unsigned long)keep_ptr(9));
  show("table", (unsigned long)(table_mix(5) + table_mix(6)));
  return 0;
}
