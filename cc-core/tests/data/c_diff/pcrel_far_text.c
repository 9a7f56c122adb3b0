// A program of more than 64 KB that reads data the unit places in its own
// text section: the function next to the data reads it pc-relative, main
// 70 KB away reaches that function through a pointer, and every function
// between adds its share to a checksum.
// levels: -O2 -Os
#include "rig_print.h"

static volatile int seed = 1;
int read_near(int i);
int (*volatile reader)(int) = read_near;

#define DECL(a) int f##a(int x);
#define D10(a) DECL(a##0) DECL(a##1) DECL(a##2) DECL(a##3) DECL(a##4) DECL(a##5) DECL(a##6) DECL(a##7) DECL(a##8) DECL(a##9)
#define D100(a) D10(a##0) D10(a##1) D10(a##2) D10(a##3) D10(a##4) D10(a##5) D10(a##6) D10(a##7) D10(a##8) D10(a##9)
#define P10(a) f##a##0, f##a##1, f##a##2, f##a##3, f##a##4, f##a##5, f##a##6, f##a##7, f##a##8, f##a##9,
#define P100(a) P10(a##0) P10(a##1) P10(a##2) P10(a##3) P10(a##4) P10(a##5) P10(a##6) P10(a##7) P10(a##8) P10(a##9)
D100(1) D100(2) D100(3) D100(4) D100(5) D100(6)
static int (*const fns[])(int) = {P100(1) P100(2) P100(3) P100(4) P100(5) P100(6)};

int main(void) {
  unsigned sum = 0;
  for (unsigned i = 0; i < sizeof fns / sizeof fns[0]; i++) sum = sum * 31 + (unsigned)fns[i]((int)i);
  show("sum", sum);
  show("near", (unsigned long)reader(seed + 1));
  show("next", (unsigned long)reader(seed + 2));
  return 0;
}

#define BODY(a)                                                            \
  __attribute__((noinline)) int f##a(int x) {                              \
    int s = x * (a % 7 + 1);                                               \
    for (int i = 0; i < (a % 5) + 2; i++) s = (s ^ (i * a)) + seed * 3;    \
    if (s & 1) s += a; else s -= a / 3;                                    \
    return s + (a % 11) * seed - (s >> 3) + (x << (a % 4));                \
  }
#define B10(a) BODY(a##0) BODY(a##1) BODY(a##2) BODY(a##3) BODY(a##4) BODY(a##5) BODY(a##6) BODY(a##7) BODY(a##8) BODY(a##9)
#define B100(a) B10(a##0) B10(a##1) B10(a##2) B10(a##3) B10(a##4) B10(a##5) B10(a##6) B10(a##7) B10(a##8) B10(a##9)
B100(1) B100(2) B100(3) B100(4) B100(5) B100(6)

__attribute__((section(".text"))) const volatile int near_word = 1234;
__attribute__((section(".text"))) const volatile int table[4] = {3, 5, 7, 11};

__attribute__((noinline)) int read_near(int i) { return (i & 1 ? near_word : table[2]) + i; }
