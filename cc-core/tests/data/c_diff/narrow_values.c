// Signed narrow values widened again: a truncation's result (also of a
// 64-bit value, as a compound assignment's), a char or short parameter, a
// loaded byte, a call's narrow result and a value stepped in memory each
// extend with their sign, whoever made them.
#include "rig_print.h"

static volatile int src[] = {0x1fb, 0x17f, 0x180, -1, 0x12345678, 0x8000, 0x7fff};
static volatile signed char bytes[] = {-5, 127, -128, 0};
static volatile short words[] = {-300, 32767, -32768, 1};

static int trunc_char(int x) { signed char c = (signed char)x; return c; }
static int trunc_short(int x) { short s = (short)x; return s + 1; }
static long char_param(signed char a, long b) { return a + b; }
static long short_param(short a, signed char b) { return a * 2 + b; }
static signed char narrow_ret(int x) { return (signed char)(x * 3); }
static int unsigned_trunc(int x) { unsigned char c = (unsigned char)x; return c; }
static int step_short(int x, short *s) { return x + ++*s; }
static int step_char(int x, signed char *c) { return x + --*c; }
static volatile long long wide = 0x471DFD947597A61ELL;
static int or_short(short *s) { return 0x9CF3L <= (*s |= wide); }
static long or_char(signed char *c) { return (*c ^= wide) + 0L; }

int main(void) {
  unsigned i;
  for (i = 0; i < sizeof src / sizeof src[0]; ++i) {
    int x = src[i];
    show("trunc_char", (unsigned long)trunc_char(x));
    show("trunc_short", (unsigned long)trunc_short(x));
    show("char_param", (unsigned long)char_param((signed char)x, 1000));
    show("short_param", (unsigned long)short_param((short)x, (signed char)(x >> 4)));
    show("narrow_ret", (unsigned long)(narrow_ret(x) + 0));
    show("unsigned_trunc", (unsigned long)unsigned_trunc(x));
    short w = (short)x;
    signed char c = (signed char)x;
    show("step_short", (unsigned long)step_short(x, &w));
    show("step_char", (unsigned long)step_char(x, &c));
    show("or_short", (unsigned long)or_short(&w));
    show("or_char", (unsigned long)or_char(&c));
  }
  for (i = 0; i < 4; ++i) show("byte", (unsigned long)(bytes[i] * 2));
  for (i = 0; i < 4; ++i) show("word", (unsigned long)(words[i] + words[(i + 1) & 3]));
  return 0;
}
