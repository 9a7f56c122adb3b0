// char and short arithmetic whose upper bits are cut off: wrapping byte and
// word counters in loops, masks, sign tests of narrowed results, small
// right shifts and divisions by powers of two, and 64-bit sums kept in 32
// bits, comparisons and mask tests of widened bytes and halfwords, over
// edge values (0, 1, the type's extremes, all bits set).
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

static volatile unsigned char bytes[] = {0, 1, 2, 0x7f, 0x80, 0x81, 0xfe, 0xff};
static volatile unsigned short halves[] = {0, 1, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff, 0x1234};
static volatile long long wides[] = {0, 1, -1, 0x7fffffffLL, -0x80000000LL, 0x123456789LL,
                                     -0x7fffffffffffffffLL};

__attribute__((noinline)) static unsigned char byte_ops(unsigned char a, unsigned char b) {
  unsigned char s = (unsigned char)(a + b);
  unsigned char d = (unsigned char)(a - b);
  unsigned char m = (unsigned char)((a ^ b) & 0x3c);
  unsigned char h = (unsigned char)(a >> 3);
  unsigned char q = (unsigned char)(b / 4);
  return (unsigned char)(s ^ (d << 1) ^ m ^ h ^ q);
}
__attribute__((noinline)) static signed char sbyte_ops(signed char a, signed char b) {
  signed char s = (signed char)(a + b);
  signed char d = (signed char)(a - b);
  return (signed char)(s < 0 ? d : (signed char)(s | (d << 2)));
}
__attribute__((noinline)) static short half_ops(unsigned short a, unsigned short b, int k) {
  unsigned short s = (unsigned short)(a + b);
  unsigned short x = (unsigned short)((a | b) ^ (a << 3));
  unsigned short r = (unsigned short)(a >> (k & 15));
  unsigned short q = (unsigned short)(b / 16);
  return (short)(s ^ x ^ r ^ q);
}
__attribute__((noinline)) static int wide_sum(int a, int b) {
  long long s = (long long)a + b;
  long long p = (long long)a * b;
  return (int)s ^ (int)(p - s) ^ (int)((long long)a & ~(long long)b);
}
__attribute__((noinline)) static unsigned byte_counter(unsigned n) {
  unsigned char c = 250;
  unsigned char acc = 0;
  unsigned i;
  for (i = 0; i < n; ++i) {
    c = (unsigned char)(c + 3);
    acc = (unsigned char)(acc ^ (c >> 1));
    if ((signed char)c < 0) acc = (unsigned char)(acc + 1);
  }
  return ((unsigned)c << 8) | acc;
}
__attribute__((noinline)) static unsigned short checksum(const volatile unsigned short *p, int n) {
  unsigned short s = 0;
  int i;
  for (i = 0; i < n; ++i) s = (unsigned short)(s + p[i] + (s >> 15));
  return s;
}

__attribute__((noinline)) static unsigned compares(unsigned char a, signed char b,
                                                   unsigned short c, short d, short e) {
  unsigned r = 0;
  if (a >= 200) r |= 1;
  if (b <= -3) r |= 2;
  if (c < 1000) r |= 4;
  if (d - e > 0) r |= 8;
  if (0 < e - d) r |= 16;
  if (a == b) r |= 32;
  if (d < 32767) r |= 64;
  if ((a & 0x80) == 0x80) r |= 128;
  if (b & 0x40) r |= 256;
  if ((c & 0x100) != 0) r |= 512;
  if ((unsigned char)((c & 0xff) + 1) == 0) r |= 1024;
  return r;
}

int main(void) {
  unsigned i, j;
  for (i = 0; i < sizeof bytes; ++i)
    for (j = 0; j < sizeof bytes; ++j) {
      show("b", byte_ops(bytes[i], bytes[j]));
      show("sb", (unsigned long)(long)sbyte_ops((signed char)bytes[i], (signed char)bytes[j]));
    }
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j)
      show("h", (unsigned long)(long)half_ops(halves[i], halves[j], (int)(i * 3 + j)));
  for (i = 0; i < 7; ++i)
    for (j = 0; j < 7; ++j) show("w", (unsigned long)wide_sum((int)wides[i], (int)wides[j]));
  for (i = 0; i < 300; i += 37) show("c", byte_counter(i));
  show("sum", checksum(halves, 8));
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j)
      show("cmp", compares(bytes[i], (signed char)bytes[j], halves[i], (short)halves[j],
                           (short)halves[7 - i]));
  return 0;
}
