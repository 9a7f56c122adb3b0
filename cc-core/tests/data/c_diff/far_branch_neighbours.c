// A function whose loop body is longer than a word branch reaches, beside
// small functions: a dense switch, a tail call and a loop. The large one
// takes far branches; its neighbours keep their short forms, and every
// function still computes what it should.
// levels: --lto -O2
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

volatile unsigned long v[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

NOINLINE unsigned long pick(int k) {
  switch (k) {
  case 0: return v[1] + 11;
  case 1: return v[2] ^ 22;
  case 2: return v[3] - 33;
  case 3: return v[4] | 44;
  case 4: return v[5] * 55;
  case 5: return v[6] + 66;
  case 6: return v[7] ^ 77;
  case 7: return v[8] - 88;
  default: return 99;
  }
}

NOINLINE unsigned long twice(unsigned long x) { return x * 2 + v[0]; }

NOINLINE unsigned long hop(unsigned long x) { return twice(x + 1); }

#define S(c) acc = (acc ^ v[(c) & 15]) + (c);
#define D(c) S(c##0) S(c##1) S(c##2) S(c##3) S(c##4) S(c##5) S(c##6) S(c##7) S(c##8) S(c##9)
#define H(c) D(c##0) D(c##1) D(c##2) D(c##3) D(c##4) D(c##5) D(c##6) D(c##7) D(c##8) D(c##9)
#define T(c) H(c##0) H(c##1) H(c##2) H(c##3) H(c##4) H(c##5) H(c##6) H(c##7) H(c##8) H(c##9)

NOINLINE unsigned long big(int rounds) {
  unsigned long acc = 1;
  while (rounds-- > 0) {
    T(1) T(2) T(3)
    if (acc & 1) acc += pick(rounds & 7);
  }
  return acc;
}

NOINLINE unsigned long small_loop(int n) {
  unsigned long s = 0;
  for (int i = 0; i < n; ++i) s += pick(i % 10) + hop(i);
  return s;
}

int main(void) {
  show("big", big(3));
  show("small", small_loop(12));
  show("hop", hop(41));
  return 0;
}
