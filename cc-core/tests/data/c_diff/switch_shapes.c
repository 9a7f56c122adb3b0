// Every switch shape: a constant selector, small and sparse sets, negative
// and char cases, a 64-bit selector, and a dense table of 600 arms whose
// targets lie more than 32 KB past the table.
#include "rig_print.h"

static volatile unsigned v[8];

static int small(int k) {
  switch (k) {
    case 1: return 10;
    case 2: return 20;
    case 4: return 40;
    default: return -1;
  }
}

static int sparse(long k) {
  switch (k) {
    case -100000: return 1;
    case -7: return 2;
    case 0: return 3;
    case 13: return 4;
    case 1000: return 5;
    case 65536: return 6;
    case 0x7fffffff: return 7;
    case -0x7fffffff - 1: return 8;
    default: return 0;
  }
}

static int chars(char c) {
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return 1;
    case -1: return 2;
    case 127: return 3;
    case 0: return 4;
    default: return 0;
  }
}

static int wide(long long k) {
  switch (k) {
    case 0x100000000LL: return 1;
    case -1: return 2;
    case 5: return 3;
    default: return 0;
  }
}

static int fallthrough(int k) {
  int r = 0;
  switch (k) {
    case 0: r += 1;
    case 1: r += 2;
    case 2: r += 4; break;
    case 3: r += 8;
    default: r += 16;
  }
  return r;
}

static int constant(void) {
  switch (3) {
    case 1: return 100;
    case 3: return 300;
    default: return 0;
  }
}

#define ARM(n) \
  case n:      \
    v[(n) & 7] += (n); v[((n) + 1) & 7] ^= (unsigned)(n) * 3u; v[((n) + 2) & 7] -= x; r = (n) ^ (int)v[((n) + 3) & 7]; break;
#define ARM10(n) ARM(n##0) ARM(n##1) ARM(n##2) ARM(n##3) ARM(n##4) ARM(n##5) ARM(n##6) ARM(n##7) ARM(n##8) ARM(n##9)
#define ARM100(n) ARM10(n##0) ARM10(n##1) ARM10(n##2) ARM10(n##3) ARM10(n##4) ARM10(n##5) ARM10(n##6) ARM10(n##7) ARM10(n##8) ARM10(n##9)

static int big(int k, unsigned x) {
  int r = -1;
  switch (k) {
    ARM(0) ARM(1) ARM(2) ARM(3) ARM(4) ARM(5) ARM(6) ARM(7) ARM(8) ARM(9)
    ARM10(1) ARM10(2) ARM10(3) ARM10(4) ARM10(5) ARM10(6) ARM10(7) ARM10(8) ARM10(9)
    ARM100(1) ARM100(2) ARM100(3) ARM100(4) ARM100(5)
    default: r = -2; break;
  }
  return r;
}

int main(void) {
  static volatile int keys[] = {-100000, -7, -1, 0, 1, 2, 3, 4, 5, 13, 1000, 65536, 0x7fffffff, -0x7fffffff - 1};
  static volatile int picks[] = {0, 1, 9, 10, 99, 100, 101, 255, 256, 300, 511, 598, 599, 600, -1, 1000};
  unsigned i;
  for (i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
    int k = keys[i];
    show("small", (unsigned long)small(k));
    show("sparse", (unsigned long)sparse(k));
    show("chars", (unsigned long)chars((char)k) | (unsigned long)chars((char)(k + 'a')) << 8);
    show("wide", (unsigned long)wide(k) | (unsigned long)wide((long long)k << 32) << 8);
    show("fall", (unsigned long)fallthrough(k));
  }
  for (i = 0; i < sizeof picks / sizeof picks[0]; ++i) show("big", (unsigned long)big(picks[i], i));
  for (i = 0; i < 8; ++i) show("v", v[i]);
  show("const", (unsigned long)constant());
  return 0;
}
