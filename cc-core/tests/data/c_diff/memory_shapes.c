// The combiner's first shapes on running code: the high byte of a word
// copied into its low byte (through one pointer, through an array element,
// and with a byte read first), loads repeated after both arms of a branch,
// a word put back together from its own bytes, branches on masked values
// compared with zero, and a 64-bit remainder written as a - (a / b) * b.
// levels: -O1 | -O3
// variants: -Os
#include "rig_print.h"

static volatile unsigned long seed = 0x2545f491;
static unsigned short words[4] = {0x1234, 0xabcd, 0x00ff, 0xff00};
static int shared_value = 17;

__attribute__((noinline)) static void high_to_low(unsigned short *p) {
  *p = (unsigned short)((*p & 0xFF00) | (*p >> 8));
}
__attribute__((noinline)) static void high_to_low_at(unsigned short *p, int i) {
  p[i] = (unsigned short)(((p[i] >> 8) & 0xFF) | (p[i] & 0xFF00));
}
__attribute__((noinline)) static void byte_first(unsigned short *p) {
  unsigned char hi = *(unsigned char *)p;
  *p = (unsigned short)((*p & 0xFF00) | hi);
}

__attribute__((noinline)) static int bump(int *p) { return *p += 3; }

__attribute__((noinline)) static int join_reads(int *p, int c) {
  int x;
  if (c)
    x = *p + 1;
  else
    x = *p * 2;
  return x + *p;
}
__attribute__((noinline)) static int join_after_call(int *p, int c) {
  int x;
  if (c)
    x = *p + 1;
  else
    x = bump(p);
  return x + *p;
}

__attribute__((noinline)) static unsigned long rebuilt(unsigned long v) {
  return (unsigned long)(unsigned char)v | (unsigned long)(unsigned char)(v >> 8) << 8 |
         (unsigned long)(unsigned char)(v >> 16) << 16 | (unsigned long)(unsigned char)(v >> 24) << 24;
}
__attribute__((noinline)) static unsigned long swapped(unsigned long v) {
  return (unsigned long)(unsigned char)v << 24 | (unsigned long)(unsigned char)(v >> 8) << 16 |
         (unsigned long)(unsigned char)(v >> 16) << 8 | (unsigned long)(unsigned char)(v >> 24);
}

__attribute__((noinline)) static int masked_branches(unsigned a, unsigned b) {
  int r = 0;
  if ((a & b) == 0) r |= 1;
  if ((a ^ b) != 0) r |= 2;
  if ((unsigned short)(a | b) == 0) r |= 4;
  if (((unsigned char)a & 0x80) == 0) r |= 8;
  return r;
}

__attribute__((noinline)) static long long rem_by_hand(long long a, long long b) {
  return a - (a / b) * b;
}
__attribute__((noinline)) static unsigned long long urem_by_hand(unsigned long long a,
                                                                 unsigned long long b) {
  return a - b * (a / b);
}
__attribute__((noinline)) static long whole(long a, long b) { return (a / b) * b + a % b; }

int main(void) {
  unsigned long x = seed;
  unsigned short w[3];
  unsigned i;
  static const long long dividends[] = {0, 1, -1, 7, -7, 1000000007LL, -9223372036854775807LL,
                                        0x123456789abcdefLL};
  static const long long divisors[] = {1, -1, 2, 3, -10, 65536, 4294967311LL};
  for (i = 0; i < 4; ++i) {
    w[0] = words[i];
    w[1] = (unsigned short)(words[i] ^ 0x5a5a);
    w[2] = (unsigned short)~words[i];
    high_to_low(&w[0]);
    high_to_low_at(w, 1);
    byte_first(&w[2]);
    show("w0", w[0]);
    show("w1", w[1]);
    show("w2", w[2]);
  }
  for (i = 0; i < 3; ++i) {
    shared_value += (int)i;
    show("join", (unsigned long)join_reads(&shared_value, (int)(i & 1)));
    show("call", (unsigned long)join_after_call(&shared_value, (int)(i & 1)));
  }
  for (i = 0; i < 6; ++i) {
    x = x * 1103515245UL + 12345UL;
    show("same", rebuilt(x) ^ x);
    show("swap", swapped(x));
    show("mask", (unsigned long)masked_branches((unsigned)x, (unsigned)(x >> 7) & (i * 0x1111u)));
  }
  show("mask0", (unsigned long)masked_branches(0, 0));
  for (i = 0; i < sizeof dividends / sizeof dividends[0]; ++i) {
    unsigned j;
    for (j = 0; j < sizeof divisors / sizeof divisors[0]; ++j) {
      show64("rem", (unsigned long long)rem_by_hand(dividends[i], divisors[j]));
      show64("urem", urem_by_hand((unsigned long long)dividends[i], (unsigned long long)divisors[j]));
      show("whole", (unsigned long)whole((long)dividends[i], (long)divisors[j]));
    }
  }
  return 0;
}
