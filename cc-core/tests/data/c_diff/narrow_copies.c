// Byte and halfword copies side by side: between local arrays, into and
// out of a defined global, within one array where a copy's destination is
// the next copy's source, and through two pointers into the same array.
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

static unsigned char gbuf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
static volatile unsigned long seed = 0x9e3779b9;

__attribute__((noinline)) static void copy2(short *p, short *q) {
  q[0] = p[0];
  q[1] = p[1];
}
__attribute__((noinline)) static void bytes2(unsigned char *p, unsigned char *q) {
  q[0] = p[0];
  q[1] = p[1];
  q[2] = p[2];
  q[3] = p[3];
}

static unsigned long pack(const unsigned char *b) {
  return ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
}

int main(void) {
  unsigned char a[8], b[8];
  short s[5] = {1, 2, 3, 4, 5};
  short t[4];
  unsigned i;
  unsigned long x = seed;
  for (i = 0; i < 8; ++i) {
    x = x * 1103515245UL + 12345UL;
    a[i] = (unsigned char)(x >> 16);
    b[i] = 0;
  }
  b[0] = a[0];
  b[1] = a[1];
  b[2] = a[2];
  b[3] = a[3];
  b[4] = a[6];
  b[5] = a[7];
  show("b0", pack(b));
  show("b4", pack(b + 4));
  gbuf[0] = a[2];
  gbuf[1] = a[3];
  gbuf[2] = gbuf[4];
  gbuf[3] = gbuf[5];
  show("g0", pack(gbuf));
  show("g4", pack(gbuf + 4));
  a[2] = a[0];
  a[3] = a[1];
  a[4] = a[2];
  a[5] = a[3];
  show("a0", pack(a));
  show("a4", pack(a + 4));
  copy2(s, s + 1);
  show("s", ((unsigned long)(unsigned short)s[0] << 16) | (unsigned short)s[1]);
  show("s2", ((unsigned long)(unsigned short)s[2] << 16) | (unsigned short)s[3]);
  t[0] = s[0];
  t[1] = s[1];
  t[2] = s[2];
  t[3] = s[3];
  show("t", ((unsigned long)(unsigned short)t[1] << 16) | (unsigned short)t[3]);
  s[2] = s[0];
  s[3] = s[1];
  s[4] = s[2];
  show("s4", ((unsigned long)(unsigned short)s[3] << 16) | (unsigned short)s[4]);
  bytes2(a, a + 1);
  show("a1", pack(a));
  bytes2(gbuf + 1, b);
  show("b1", pack(b));
  return 0;
}
