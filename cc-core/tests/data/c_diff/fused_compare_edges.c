// A compare read only by branches is emitted again at each branch, so its
// operand stays live up to the last one. Here the loop test `o != 0` after
// `o >>= 7` becomes a test of the old o against 127, read past a block
// whose other edge jumps back to the loop head with the new o: the copy of
// the new o on that edge must not overwrite the old one on the way out.
#include "rig_print.h"

unsigned char bytes[8];
int flag;

static int encode(long offset) {
  int n = 0;
  unsigned long o = (long)((offset - 0x204) >> 2);
  do {
  again:
    bytes[n] = o & 0x7f;
    o >>= 7;
    if (o) {
      bytes[n] |= 0x80;
      if (flag) goto again;
    }
    n++;
  } while (o);
  return n;
}

static int count_words(unsigned short w, int stop) {
  int n = 0;
  unsigned short v = w;
  do {
  top:
    v >>= 4;
    if (v) {
      ++n;
      if (stop == n) goto top;
    }
    ++n;
  } while (v);
  return n;
}

int main(void) {
  static volatile long offsets[] = {4132, 0x204, 0x208, 0x10000, 0x7fffffff, 1234567};
  static volatile unsigned short words[] = {0, 1, 0x10, 0xffff, 0x1234};
  unsigned i, k;
  for (k = 0; k < 2; ++k) {
    flag = (int)k;
    for (i = 0; i < 6; ++i) {
      int n = encode(offsets[i]);
      show("encode", (unsigned long)n << 16 | (unsigned long)bytes[0] << 8 | bytes[1]);
    }
  }
  for (i = 0; i < 5; ++i)
    for (k = 0; k < 4; ++k) show("words", (unsigned long)count_words(words[i], (int)k));
  return 0;
}
