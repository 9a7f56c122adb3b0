// Stores the dead-store and widening steps must keep: a store an inline
// assembly statement reads through a memory operand before the next store
// to the same variable, and four byte stores to an extern buffer that an
// assembler statement places at an odd address (one long store there
// raises an address error on the 68000).
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

// The buffer carries both spellings of its name, the compilers' symbol
// naming differing by a leading underscore.
extern unsigned char odd_buf[8];
__asm__(".data\n.even\n.byte 1\n.globl odd_buf\n.globl _odd_buf\nodd_buf:\n_odd_buf:\n.space 8\n.text\n");

NOINLINE void fill_odd(void) {
  odd_buf[0] = 1;
  odd_buf[1] = 2;
  odd_buf[2] = 3;
  odd_buf[3] = 4;
}

NOINLINE int read_through_asm(void) {
  int x, y;
  x = 41;
  __asm__ volatile("move.l %1,%0" : "=d"(y) : "m"(x));
  x = 0;
  return y * 100 + x;
}

struct Fields {
  unsigned char tag, kind;
  unsigned short len;
  unsigned char a, b, c, d;
};

NOINLINE void set_fields(struct Fields *f, unsigned char v) {
  f->tag = 0x12;
  f->kind = 0x34;
  f->len = 0x5678;
  f->a = v;
  f->b = v;
  f->c = v;
  f->d = v;
}

int main(void) {
  struct Fields fl;
  fill_odd();
  show("odd", (unsigned long)odd_buf & 1);
  show("bytes", (unsigned long)(odd_buf[0] * 1000 + odd_buf[1] * 100 + odd_buf[2] * 10 + odd_buf[3]));
  show("asm", (unsigned long)read_through_asm());
  set_fields(&fl, 7);
  show("tag", fl.tag * 256ul + fl.kind);
  show("len", fl.len);
  show("splat", ((unsigned long)fl.a << 24) | ((unsigned long)fl.b << 16) | (fl.c << 8) | fl.d);
  return 0;
}
