// Counted loops the unroller takes apart: every trip-count class (0, 1, 2,
// 7, 8, 16, 17, 64), counters of every integer type up to the edges of
// their range, pointers walking up and down, bodies with an if, a break, a
// call, volatile reads and writes (a device register written n times is
// written n times, and read n times in order), delay loops, toggles with
// odd counts, and values read after the loop.
// levels: -O3
// variants: --flags unroll=on
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static volatile int seed = 3;
static volatile unsigned reg;
static unsigned reg_writes[80];
static int table[64];
static unsigned char bytes[300];

NOINLINE static int sum_n(int n) {
  int s = 0, i;
  for (i = 0; i < n; i++) s += table[i] * (i + 1);
  return s;
}

#define FIXED(name, n)                  \
  NOINLINE static int name(void) {      \
    int s = 0, i;                       \
    for (i = 0; i < n; i++) s += table[i] ^ i; \
    return s + i;                       \
  }
FIXED(fixed0, 0)
FIXED(fixed1, 1)
FIXED(fixed2, 2)
FIXED(fixed7, 7)
FIXED(fixed8, 8)
FIXED(fixed16, 16)
FIXED(fixed17, 17)
FIXED(fixed64, 64)

NOINLINE static unsigned uchar_to_edge(void) {
  unsigned char c;
  unsigned s = 0;
  for (c = 0; c < 255; c++) s += bytes[c];
  return s + c;
}

NOINLINE static int schar_to_edge(void) {
  signed char c;
  int s = 0;
  for (c = 0; c < 127; c++) s += c;
  return s + c;
}

NOINLINE static int short_down(void) {
  short c;
  int s = 0;
  for (c = 32767; c > 32700; c--) s += c & 7;
  return s + c;
}

NOINLINE static unsigned ushort_up(void) {
  unsigned short c;
  unsigned s = 0;
  for (c = 65500; c < 65535; c++) s += c;
  return s;
}

NOINLINE static long long wide_counter(void) {
  long long s = 0;
  unsigned i;
  for (i = 4294967290u; i < 4294967295u; i++) s += i;
  return s;
}

NOINLINE static int ptr_up(const int *p) {
  const int *e = p + 8;
  int s = 0;
  for (; p != e; p++) s = s * 3 + *p;
  return s;
}

NOINLINE static int ptr_down(const int *p) {
  int s = 0, i;
  const int *q = p + 15;
  for (i = 0; i < 16; i++, q--) s = s * 5 + *q;
  return s;
}

NOINLINE static int with_if(void) {
  int s = 0, i;
  for (i = 0; i < 4; i++) {
    if (i & 1) table[i] += 5;
    else table[i] -= 3;
    s += table[i];
  }
  return s;
}

NOINLINE static int with_break(int stop) {
  int i;
  for (i = 0; i < 8; i++)
    if (table[i] == stop) break;
  return i;
}

NOINLINE static int twice(int x) { return 2 * x + seed; }

NOINLINE static int with_call(void) {
  int s = 0, i;
  for (i = 0; i < 4; i++) {
    if (i > 1) s += twice(i);
    s += i;
  }
  return s;
}

NOINLINE static void write_reg(int n) {
  int i;
  for (i = 0; i < n; i++) reg = i;
}

NOINLINE static void write_reg_fixed(void) {
  int i;
  for (i = 0; i < 6; i++) reg = i * 3;
}

NOINLINE static unsigned read_reg_fixed(void) {
  unsigned s = 0;
  int i;
  for (i = 0; i < 8; i++) s = s * 7 + reg;
  return s;
}

NOINLINE static void delay(void) {
  int i;
  for (i = 0; i < 12; i++) (void)reg;
}

NOINLINE static int toggle_sum(int n) {
  int s = 0, t = 0, i;
  for (i = 0; i < n; i++) {
    s = s + t;
    t = 1 - t;
  }
  return s * 100 + t;
}

NOINLINE static int toggle_fixed(void) {
  int s = 0, t = 2, i;
  for (i = 0; i < 1000; i++) {
    s += t;
    t = 5 - t;
  }
  return s;
}

NOINLINE static int xor_toggle(int n) {
  int s = 0, t = 1, i;
  for (i = 0; i < n; i++) {
    s = s + t;
    t = t ^ 6;
  }
  return s;
}

NOINLINE static int nested(void) {
  int s = 0, i, j;
  for (i = 0; i < 5; i++)
    for (j = 0; j < 3; j++) s += table[i * 3 + j] - j;
  return s;
}

NOINLINE static void copy64(int *d, const int *src) {
  int i;
  for (i = 0; i < 64; i++) d[i] = src[i] + 1;
}

int main(void) {
  int i;
  static int out[64];
  for (i = 0; i < 64; i++) table[i] = i * seed - 40;
  for (i = 0; i < 300; i++) bytes[i] = (unsigned char)(i * 7 + seed);
  show("sum_n0", sum_n(0));
  show("sum_n1", sum_n(1));
  show("sum_n17", sum_n(17));
  show("fixed0", fixed0());
  show("fixed1", fixed1());
  show("fixed2", fixed2());
  show("fixed7", fixed7());
  show("fixed8", fixed8());
  show("fixed16", fixed16());
  show("fixed17", fixed17());
  show("fixed64", fixed64());
  show("uchar", uchar_to_edge());
  show("schar", schar_to_edge());
  show("short", short_down());
  show("ushort", ushort_up());
  show64("wide", wide_counter());
  show("ptr_up", ptr_up(table + 3));
  show("ptr_down", ptr_down(table + 5));
  show("with_if", with_if());
  show("with_if2", with_if());
  show("break", with_break(table[5]));
  show("break_none", with_break(12345));
  show("call", with_call());
  write_reg(5);
  show("reg", reg);
  write_reg_fixed();
  show("reg_fixed", reg);
  reg = 9;
  show("read_fixed", read_reg_fixed());
  delay();
  for (i = 0; i < 9; i++) show("toggle", toggle_sum(i));
  show("toggle_fixed", toggle_fixed());
  show("xor_toggle", xor_toggle(7));
  show("xor_toggle0", xor_toggle(0));
  show("nested", nested());
  copy64(out, table);
  for (i = 0; i < 64; i += 9) show("copy", out[i]);
  (void)reg_writes;
  return 0;
}
