// Typedefs whose aligned attribute lowers the alignment of a long or a
// short, as compression libraries read unaligned input: loads and stores
// through pointers to them at odd offsets (constant and computed, by
// subscript, in a loop, and through members of structures holding them),
// with their alignments and the sizes of arrays and structures of them,
// one of them made from another typedef. A typedef that raises the
// alignment raises it.
// levels: -O3 | -O2 -Os
#include "rig_print.h"

typedef __attribute__((aligned(1))) unsigned long u32_a1;
typedef __attribute__((aligned(1))) unsigned short u16_a1;
typedef unsigned long u32_low __attribute__((aligned(1)));
typedef unsigned long u32_a8 __attribute__((aligned(8)));
typedef unsigned short plain16;
typedef plain16 u16_low __attribute__((aligned(1)));

struct holder {
  char c;
  u32_a1 x;
  u16_a1 y;
};
struct raised {
  char c;
  u32_a8 x;
};

static unsigned char buf[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

static unsigned long read32(const unsigned char *p) { return *(const u32_a1 *)p; }
static unsigned read16(const unsigned char *p) { return *(const u16_a1 *)p; }
static void write32(unsigned char *p, unsigned long v) { *(u32_a1 *)p = v; }
static void write16(unsigned char *p, unsigned v) { *(u16_a1 *)p = (unsigned short)v; }

static unsigned long sum_bytes(void) {
  unsigned long s = 0;
  unsigned i;
  for (i = 0; i < sizeof buf; ++i) s = s * 3 + buf[i];
  return s;
}

int main(void) {
  volatile unsigned odd = 1;
  struct holder h[2];
  unsigned long total = 0;
  unsigned i;
  show("align u32_a1", __alignof__(u32_a1));
  show("align u16_a1", __alignof__(u16_a1));
  show("align u32_low", __alignof__(u32_low));
  show("align u32_a8", __alignof__(u32_a8));
  show("size u32_a1[3]", sizeof(u32_a1[3]));
  show("align u32_a1[3]", __alignof__(u32_a1[3]));
  show("size u16_a1[3]", sizeof(u16_a1[3]));
  show("size holder", sizeof(struct holder));
  show("align holder", __alignof__(struct holder));
  show("size raised", sizeof(struct raised));
  show("align raised", __alignof__(struct raised));

  show("read32 +1", *(const u32_a1 *)(buf + 1));
  show("read32 +3", *(const u32_low *)(buf + 3));
  show("read16 +3", *(const u16_a1 *)(buf + 3));
  show("read32 odd", read32(buf + odd));
  show("read16 odd", read16(buf + odd + 4));
  show("index32", ((const u32_a1 *)(buf + odd))[2]);
  show("index16", ((const u16_low *)(buf + 1))[odd + 3]);
  show("align u16_low", __alignof__(u16_low));
  for (i = 0; i + 4 <= sizeof buf; i += 3) total += read32(buf + i) ^ read16(buf + i + 1);
  show("loop", total);

  *(u32_a1 *)(buf + 5) = 0xdeadbeef;
  *(u16_a1 *)(buf + 11) = 0xcafe;
  write32(buf + odd + 14, 0x01234567);
  write16(buf + odd + 20, 0x89ab);
  show("bytes", sum_bytes());
  show("back32", read32(buf + 5) + read32(buf + 15));
  show("back16", read16(buf + 11) + read16(buf + 21));

  for (i = 0; i < 2; ++i) {
    h[i].c = (char)i;
    h[i].x = 0x11223344ul * (i + 1);
    h[i].y = (unsigned short)(0x5566 + i);
  }
  show("holder x", h[0].x + h[1].x);
  show("holder y", h[0].y + h[1].y);
  show("holder bytes", ((unsigned char *)h)[1] + ((unsigned char *)h)[8] * 256u);
  return 0;
}
