// What a block reached along one edge knows, and value-or-complement
// choices: float comparisons of the same operands after a branch on one
// of them (with NaNs and signed zeros), equalities learnt on an edge, a
// switch arm's selector value, and c ? ~x : x over chars, shorts, values
// loaded through one pointer or at one offset, and promoted chars; tests
// of bit fields and signs that earlier tests of the same value decide;
// bit tests in a loop under a loop-invariant guard bit; equality tests
// that known one bits rule out.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int float_edges(double x, double y) {
  int r = 0;
  if (x < y) {
    r |= (x <= y) << 0;
    r |= (y > x) << 1;
    r |= (x == y) << 2;
    r |= (x != y) << 3;
  } else {
    r |= (x >= y) << 4;
    r |= (x == y) << 5;
    r |= (y < x) << 6;
  }
  if (x != y) r |= 1 << 7;
  else r |= ((x == y) << 8) | ((x < y) << 9) | ((1.0 / x == 1.0 / y) << 10);
  return r;
}

static int float32_edges(float x, float y) {
  if (!(x == y)) return (x != y) | (x < y) << 1 | (y < x) << 2;
  return 8 | (x >= y) << 4 | (x > y) << 5;
}

static unsigned equal_edges(unsigned a, unsigned b, volatile unsigned *out) {
  if (a == b) {
    *out = a - b;
    return a * 3 + b;
  }
  if (a != 7) return a + 1;
  *out = a;
  return a * b;
}

static int switch_arms(int k) {
  switch (k) {
    case 1: return k * 10;
    case 2: return k + 100;
    case 5:
    case 6: return k - 1;
    case -3: return k * k;
    default: return k;
  }
}

static unsigned char char_mask(int c, unsigned char x) { return c ? (unsigned char)~x : x; }
static signed char schar_mask(int c, signed char x) { return c ? x : (signed char)~x; }
static short short_mask(short c, short x) { return c ? (short)~x : x; }
static int int_of_char(int c, unsigned char x) { return c ? (unsigned char)~x : x; }
static int promoted(int c, signed char x) { return c ? ~x : x; }

static unsigned load_mask(int c, const unsigned *p) {
  unsigned v;
  if (c) v = ~*p;
  else v = *p;
  return v;
}

static int offset_mask(int c, const unsigned char *p) {
  int v;
  if (c) v = p[3];
  else v = (unsigned char)~p[3];
  return v;
}

static int field_tests(unsigned y, int x) {
  int a = (y >> 4) == 3 && (y >> 6) == 0;
  int b = x < 0 && !(x >= 0);
  int c = (y >> 8) == 0x12 && (y >> 12) == 1;
  int d = y > 0x7fffffffu && (y >> 31) == 1;
  int e = (y >> 4) == 3 && (y >> 6) == 1;
  return a | b << 1 | c << 2 | d << 3 | e << 4;
}

static unsigned guarded_loop(const volatile unsigned char *p, int n, unsigned y, unsigned short z) {
  unsigned hits = 0;
  int i;
  for (i = 0; i < n; ++i) {
    unsigned x = p[i];
    if ((x & 5) || (!(y & 64) && (x & 64))) hits += (unsigned)i + 1;
    else hits ^= 0x300;
    if ((x & 0x81) || (!(z & 0x100) && ((x << 1) & 0x100))) hits += 0x10000;
  }
  return hits;
}

static int bit_facts(unsigned x, unsigned char c, unsigned long long w) {
  unsigned y = x | 2;
  int r = (y == 5) | (5 != y) << 1 | (y == 7) << 2;
  r |= (~(x | 1) == 8u) << 3 | (~(x | 1) == (x & ~1u)) << 4;
  r |= ((unsigned)(c | 1) == 256u) << 5 | ((unsigned char)-(c | 0x80) == 0) << 6;
  r |= ((w | 256) == 255) << 7 | ((w | 256) == 0x1ff) << 8;
  return r;
}

int main(void) {
  static volatile double ds[] = {0.0, -0.0, 1.5, -2.0, 1e300, 0.0};
  static volatile float fs[] = {0.0f, -0.0f, 3.25f, -1.0f, 0.0f};
  static volatile int ks[] = {-3, 0, 1, 2, 3, 5, 6, 7, 1000, -1};
  static volatile unsigned us[] = {0, 1, 7, 0x80, 0xff, 0x7fff, 0x8000, 0xffffffffu, 0x12345678};
  static volatile unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xff, 0x5a, 0xa5, 0x01};
  volatile unsigned sink = 0;
  unsigned i, j;
  volatile double zero = 0.0;
  ds[5] = zero / zero;
  fs[4] = (float)(zero / zero);
  for (i = 0; i < 6; ++i)
    for (j = 0; j < 6; ++j) show("fedge", (unsigned long)float_edges(ds[i], ds[j]));
  for (i = 0; i < 5; ++i)
    for (j = 0; j < 5; ++j) show("f32edge", (unsigned long)float32_edges(fs[i], fs[j]));
  for (i = 0; i < 9; ++i)
    for (j = 0; j < 9; j += 2) {
      show("eq", equal_edges(us[i], us[j], &sink));
      show("sink", sink);
    }
  for (i = 0; i < 10; ++i) show("switch", (unsigned long)switch_arms(ks[i]));
  for (i = 0; i < 9; ++i)
    for (j = 0; j < 10; ++j) show("fields", (unsigned long)field_tests(us[i] ^ (unsigned)ks[j], ks[j]));
  show("fields", (unsigned long)field_tests(0x30, -1));
  show("fields", (unsigned long)field_tests(0x1234, 5));
  show("fields", (unsigned long)field_tests(0x50, 5));
  for (i = 0; i < 9; ++i)
    for (j = 0; j < 3; ++j) {
      int c = (int)j - 1;
      show("cmask", char_mask(c, (unsigned char)us[i]));
      show("smask", (unsigned long)(long)schar_mask(c, (signed char)us[i]));
      show("hmask", (unsigned long)(long)short_mask((short)(c << 12), (short)us[i]));
      show("imask", (unsigned long)int_of_char(c, (unsigned char)us[i]));
      show("promo", (unsigned long)promoted(c, (signed char)us[i]));
      show("lmask", load_mask(c, (const unsigned *)&us[i]));
    }
  for (i = 0; i < 9; ++i)
    show("bitfact", (unsigned long)bit_facts(us[i] ^ 5u, (unsigned char)us[i], (unsigned long long)us[i] << 1));
  for (i = 0; i < 9; ++i)
    show("guard", guarded_loop(bytes, 7, us[i], (unsigned short)(us[i] << 2)));
  for (j = 0; j < 2; ++j) {
    unsigned char copy[7];
    for (i = 0; i < 7; ++i) copy[i] = bytes[i];
    for (i = 0; i < 4; ++i) show("omask", (unsigned long)offset_mask((int)j, copy + i));
  }
  return 0;
}
