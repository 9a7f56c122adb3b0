// memset with a constant length through pointers of every alignment: a
// char pointer may be odd, where the 68000 takes a word or long store as an
// address error, so only pointers known to be even are cleared by words.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

union Buffer {
  char c[40];
  long a;
};

static unsigned long digest(const union Buffer *b) {
  unsigned long h = 0;
  int i;
  for (i = 0; i < 40; i++) h = h * 31 + (unsigned char)b->c[i];
  return h;
}

static void fill(union Buffer *b) {
  int i;
  for (i = 0; i < 40; i++) b->c[i] = (char)(i + 1);
}

NOINLINE void clear_at(char *p, int which) {
  switch (which) {
    case 0: __builtin_memset(p, 0, 2); break;
    case 1: __builtin_memset(p, 0, 3); break;
    case 2: __builtin_memset(p, 0, 4); break;
    case 3: __builtin_memset(p, 0, 7); break;
    case 4: __builtin_memset(p, 0, 12); break;
    default: __builtin_memset(p, 0, 30); break;
  }
}

NOINLINE void clear_void(void *p) { memset(p, 0, 6); }

int main(void) {
  union Buffer u;
  long words[4] = {1, 2, 3, 4};
  int off, which;
  for (off = 0; off < 3; off++)
    for (which = 0; which < 6; which++) {
      fill(&u);
      clear_at(u.c + off, which);
      show("clear", digest(&u));
    }
  fill(&u);
  memset(u.c + 1, 0, 2);
  show("odd_direct", digest(&u));
  fill(&u);
  memset(&u.c[3], 0, 9);
  show("odd_long", digest(&u));
  fill(&u);
  clear_void(u.c + 5);
  show("void", digest(&u));
  memset(words + 1, 0, 8);
  show("words", (unsigned long)(words[0] + words[1] * 10 + words[2] * 100 + words[3] * 1000));
  return 0;
}
