// Loads from stack slots whose bytes are known constants: a struct copied
// from one initialised by constants, and a word gathered from a byte array,
// read back in words, halves and bytes; a slot whose address is handed to
// a function keeps its loads.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

struct Pair {
  short a, b;
  int c;
};

NOINLINE int copied_struct(int k) {
  struct Pair s = {1, -2, 65537};
  struct Pair t;
  t = s;
  return t.a + t.b * 3 + (t.c >> k);
}

NOINLINE unsigned gathered_word(int k) {
  unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
  unsigned w;
  memcpy(&w, bytes, 4);
  return w >> k;
}

NOINLINE int halves_of_word(void) {
  union {
    unsigned w;
    unsigned short h[2];
    signed char b[4];
  } u;
  u.w = 0x80FF7F01u;
  return u.h[0] + u.h[1] * 7 + u.b[1] * 11 + u.b[3];
}

NOINLINE void touch(unsigned char *p) { p[1] ^= 0x55; }

NOINLINE unsigned escaped_bytes(void) {
  unsigned char bytes[4] = {1, 2, 3, 4};
  unsigned w;
  touch(bytes);
  memcpy(&w, bytes, 4);
  return w;
}

int main(void) {
  show("copied_struct", (unsigned long)copied_struct(3));
  show("gathered_word", (unsigned long)gathered_word(4));
  show("halves_of_word", (unsigned long)halves_of_word());
  show("escaped_bytes", (unsigned long)escaped_bytes());
  return 0;
}
