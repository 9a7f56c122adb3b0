// Comparison and branch shapes: if-chains written in place of switches
// (dense, clustered, monotonic, with a repeated constant, on chars), sign
// comparisons of two values, remainders compared with their divisor and
// remainder signs, range checks on char and short values, bit tests in a
// loop under an invariant guard, c ? ~x : x diamonds, diamonds shifting a
// value with and without flipped bits, 64-bit extensions
// compared with constants, and stores to globals only main uses.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static int dense_chain(int k) {
  if (k == 3) return 30;
  if (k == 0) return 1;
  if (k == 7) return 70;
  if (k == 1) return 10;
  if (k == 6) return 60;
  if (k == 2) return 20;
  if (k == 5) return 50;
  if (k == 4) return 40;
  if (k == -1) return 99;
  return -5;
}

static int cluster_chain(int k) {
  if (k == 100000) return 1;
  if (k == 10) return 2;
  if (k == 11) return 3;
  if (k == -70000) return 4;
  if (k == 12) return 5;
  if (k == 13) return 6;
  if (k == 14) return 7;
  if (k == 15) return 8;
  if (k == 16) return 9;
  if (k == 17) return 10;
  if (k == 18) return 11;
  if (k == 19) return 12;
  if (k == 1 << 30) return 13;
  return 0;
}

static int monotonic_chain(unsigned k) {
  if (k == 5) return 1;
  if (k == 50) return 2;
  if (k == 500) return 3;
  if (k == 5000) return 4;
  if (k == 50000) return 5;
  if (k == 500000) return 6;
  if (k == 5000000) return 7;
  if (k == 50000000) return 8;
  if (k == 0xfffffff0u) return 9;
  return 0;
}

static int repeated_chain(int k) {
  if (k == 1) return 1;
  if (k == 2) return 2;
  if (k == 3) return 3;
  if (k == 2) return 4;
  if (k == 4) return 5;
  if (k == 5) return 6;
  if (k == 6) return 7;
  if (k == 7) return 8;
  if (k == 8) return 9;
  return 0;
}

static int char_chain(signed char c) {
  if (c == 'a') return 1;
  if (c == 'b') return 2;
  if (c == -1) return 3;
  if (c == 'd') return 4;
  if (c == -128) return 5;
  if (c == 'f') return 6;
  if (c == 127) return 7;
  if (c == 'h') return 8;
  if (c == 0) return 9;
  return 0;
}

static int uchar_chain(unsigned char c) {
  if (c == 200) return 1;
  if (c == 201) return 2;
  if (c == 202) return 3;
  if (c == 255) return 4;
  if (c == 204) return 5;
  if (c == 205) return 6;
  if (c == 206) return 7;
  if (c == 0) return 8;
  return 0;
}

static int short_chain(short s) {
  if (s == -300) return 1;
  if (s == -299) return 2;
  if (s == -298) return 3;
  if (s == -297) return 4;
  if (s == -296) return 5;
  if (s == -295) return 6;
  if (s == -294) return 7;
  if (s == -293) return 8;
  return 0;
}

static unsigned signs(int a, int b, short c, short d, long long e, long long f) {
  unsigned r = 0;
  r |= ((a < 0) == (b < 0)) << 0;
  r |= ((a < 0) != (b < 0)) << 1;
  r |= ((c < 0) == (d < 0)) << 2;
  r |= ((c < 0) != (d < 0)) << 3;
  r |= ((e < 0) == (f < 0)) << 4;
  r |= ((e < 0) != (f < 0)) << 5;
  if ((a < 0) == (b < 0)) r |= 64;
  if ((c < 0) != (d < 0)) r |= 128;
  return r;
}

static unsigned remainders(unsigned x, unsigned d, unsigned short h, int sx, int sd) {
  unsigned r = 0;
  unsigned m = x % d;
  unsigned short hm = h % 7;
  r |= (m < d) << 0;
  r |= (m >= d) << 1;
  r |= (d > m) << 2;
  r |= (m != d) << 3;
  r |= (hm < 7) << 4;
  r |= (7 <= hm) << 5;
  {
    int q = sx % sd;
    if (q != 0 && (q ^ sx) < 0) r |= 64;
    if (q != 0) r |= 128;
    if (q && (q ^ sd) < 0) r |= 256;
  }
  return r;
}

static unsigned ranges(signed char c, unsigned char u, short s, unsigned short us, int i) {
  unsigned r = 0;
  r |= (c >= '0' && c <= '9') << 0;
  r |= (c < 'a' || c > 'z') << 1;
  r |= (u >= 'A' && u <= 'Z') << 2;
  r |= (u >= 100 && u <= 300) << 3;
  r |= (s >= -10 && s <= 10) << 4;
  r |= (s < -1000 || s > 1000) << 5;
  r |= (us >= 60000 && us <= 65535) << 6;
  r |= (i >= 0 && i < 100) << 7;
  r |= (i > 5 & i < 5) << 8;
  r |= (i < 5 | i >= 5) << 9;
  r |= (i >= -5 & i <= -5) << 10;
  r |= (c >= -128 && c <= -100) << 11;
  r |= (i >= -2000000000 && i <= 2000000000) << 12;
  if (s > 0 && s < 500) r |= 1u << 13;
  return r;
}

static unsigned bit_loop(const unsigned char *p, int n, int guard) {
  unsigned hits = 0;
  int i;
  for (i = 0; i < n; ++i) {
    unsigned char b = p[i];
    if (guard && ((b & 1) || (b & 4) || (b & 0x40))) hits += i;
    if (!guard && (b & 0x80)) hits ^= 0x100;
  }
  return hits;
}

static unsigned complements(unsigned x, int c, int d) {
  unsigned a = c ? ~x : x;
  unsigned b;
  if (d < 0) b = ~(x >> 3);
  else b = x >> 3;
  return a ^ (b << 1);
}

static unsigned shifted_fields(unsigned z, int c) {
  unsigned a, b;
  if (c & 1) a = z >> 3;
  else a = (z ^ 0xff00u) >> 3;
  if (c & 2) b = ((z ^ 0x18u) >> 4) | 0x80000000u;
  else b = z >> 4;
  return a ^ b;
}

static unsigned wide_ext(unsigned char u, signed char s, short h, unsigned w) {
  unsigned long long a = u;
  long long b = s;
  long long c = h;
  unsigned long long d = w;
  unsigned r = 0;
  r |= (a == 200) << 0;
  r |= (a == 300) << 1;
  r |= (b == -56) << 2;
  r |= (b == 200) << 3;
  r |= (c != -1) << 4;
  r |= (c != 40000) << 5;
  r |= (d == 0xffffffffULL) << 6;
  r |= (d == 0x100000000ULL) << 7;
  r |= (5 == a) << 8;
  return r;
}

static int only_main_a;
static int only_main_b[4];
static int read_back;

int main(void) {
  static volatile int keys[] = {-70000, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 19, 20,
                                100000, 1 << 30, -128, 127, 'a', 'f', 'h', 200, 255, 206};
  static volatile unsigned ukeys[] = {0, 5, 50, 51, 5000, 50000000, 0xfffffff0u, 500000, 7};
  static volatile int pairs[] = {0, 1, -1, 5, -7, 0x7fffffff, -0x7fffffff - 1, 13, -13, 100};
  static volatile unsigned char bytes[] = {0, 1, 2, 4, 8, 0x40, 0x80, 0xc5, 0x3a, 0xff, 0x10, 0x22};
  static volatile short shorts[] = {-300, -296, -293, -292, -10, 0, 10, 11, 499, 500, -1000, -1001, 1001};
  unsigned char copy[12];
  unsigned i, j;
  for (i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
    int k = keys[i];
    show("dense", (unsigned long)dense_chain(k));
    show("cluster", (unsigned long)cluster_chain(k));
    show("repeat", (unsigned long)repeated_chain(k));
    show("char", (unsigned long)char_chain((signed char)k));
    show("uchar", (unsigned long)uchar_chain((unsigned char)k));
    show("range", ranges((signed char)k, (unsigned char)k, (short)k, (unsigned short)k, k));
    show("wide", wide_ext((unsigned char)k, (signed char)k, (short)k, (unsigned)k));
  }
  for (i = 0; i < sizeof ukeys / sizeof ukeys[0]; ++i) {
    show("mono", (unsigned long)monotonic_chain(ukeys[i]));
    show("wide", wide_ext(0, 0, 0, ukeys[i]));
  }
  for (i = 0; i < sizeof shorts / sizeof shorts[0]; ++i) {
    show("short", (unsigned long)short_chain(shorts[i]));
    show("range", ranges(0, 0, shorts[i], (unsigned short)shorts[i], shorts[i]));
  }
  for (i = 0; i < sizeof pairs / sizeof pairs[0]; ++i)
    for (j = 0; j < sizeof pairs / sizeof pairs[0]; ++j) {
      int a = pairs[i], b = pairs[j];
      show("signs", signs(a, b, (short)a, (short)b, (long long)a << 20, b));
      if (b != 0 && !(a == -0x7fffffff - 1 && b == -1))
        show("rem", remainders((unsigned)a, (unsigned)b, (unsigned short)a, a, b));
      show("compl", complements((unsigned)a, b & 1, b));
      show("field", shifted_fields((unsigned)a, b));
    }
  for (i = 0; i < 12; ++i) copy[i] = bytes[i];
  show("bits", bit_loop(copy, 12, 1));
  show("bits", bit_loop(copy, 12, 0));
  only_main_a = 5;
  only_main_b[2] = 7;
  read_back = 9;
  show("read", (unsigned long)read_back);
  return 0;
}
