// Bit tests, rotates, byte swaps, byte accesses at even and odd addresses
// and in string literals, and division pairs (quotient and remainder of
// the same operands).
#include "rig_print.h"

static unsigned rotl(unsigned x, int n) { return (x << n) | (x >> (32 - n)); }
static unsigned rotr(unsigned x, int n) { return (x >> n) | (x << (32 - n)); }
static unsigned short rotl16(unsigned short x, int n) { return (unsigned short)((x << n) | (x >> (16 - n))); }
static unsigned bswap32(unsigned x) {
  return (x >> 24) | ((x >> 8) & 0xff00) | ((x << 8) & 0xff0000) | (x << 24);
}
static unsigned short bswap16(unsigned short x) { return (unsigned short)((x >> 8) | (x << 8)); }

static int bits(unsigned long v) {
  int r = 0;
  if (v & 1) r += 1;
  if (v & 0x80) r += 2;
  if (v & 0x100) r += 4;
  if (!(v & 0x8000)) r += 8;
  if (v & 0x10000) r += 16;
  if (v & 0x80000000UL) r += 32;
  return r;
}

struct Packed {
  char a;
  char b;
  char c;
  short s;
  char d;
};

static unsigned char buf[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

static unsigned long load_be(const unsigned char *p) {
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

int main(void) {
  static volatile unsigned vals[] = {0, 1, 0x80, 0x8000, 0x12345678, 0xffffffff, 0x80000001, 0x00ff00ff};
  static volatile int nums[] = {0, 1, -1, 7, -7, 100, -100, 32767, -32768, 65536, 0x7fffffff};
  static volatile int dens[] = {1, -1, 3, -3, 7, 10, 256, -32768, 65535};
  const char *lit = "odd and even";
  struct Packed pk = {'a', 'b', 'c', 0x1234, 'd'};
  unsigned i, j;
  for (i = 0; i < 8; ++i) {
    unsigned v = vals[i];
    show("rot", rotl(v, 1) ^ rotr(v, 3) ^ rotl(v, 8) ^ rotr(v, 16) ^ rotl(v, 31));
    show("rot16", rotl16((unsigned short)v, 4) | (unsigned long)rotl16((unsigned short)(v >> 16), 9) << 16);
    show("bswap", bswap32(v) ^ bswap16((unsigned short)v));
    show("bits", (unsigned long)bits(v));
  }
  for (i = 0; i < 12; ++i) show("load", load_be(buf + i));
  for (i = 0; i < 12; ++i) show("lit", (unsigned long)lit[i] | (unsigned long)lit[i + 1] << 8);
  buf[3] = (unsigned char)(buf[3] + 1);
  buf[4] = (unsigned char)(buf[4] - 1);
  show("buf", load_be(buf + 2) ^ load_be(buf + 3));
  pk.b = (char)(pk.b + pk.c);
  pk.s = (short)(pk.s + pk.d);
  show("packed", (unsigned long)pk.a | (unsigned long)pk.b << 8 | (unsigned long)(unsigned short)pk.s << 16);
  for (i = 0; i < 11; ++i)
    for (j = 0; j < 9; ++j) {
      int q = nums[i] / dens[j], r = nums[i] % dens[j];
      unsigned uq = (unsigned)nums[i] / (unsigned)dens[j], ur = (unsigned)nums[i] % (unsigned)dens[j];
      show("div", (unsigned long)q ^ (unsigned long)r << 16);
      show("udiv", uq + ur * 3);
    }
  {
    volatile long long a = 0x123456789abcdefLL, b = -12345;
    show64("div64", (unsigned long long)(a / b));
    show64("rem64", (unsigned long long)(a % b));
  }
  return 0;
}
