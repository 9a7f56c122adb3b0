// memset of a few bytes at odd addresses: the 68000 takes a word or long
// store there as an address error, so the clear must go by bytes.
#include <stdio.h>
#include <string.h>

static union {
  char c[16];
  long a;
} u;

static void fill(void) {
  int i;
  for (i = 0; i < 16; i++) u.c[i] = (char)('a' + i);
}

static void clear_at(char *p) { memset(p, 0, 4); }

int main(void) {
  int i;
  fill();
  memset(u.c + 1, 0, 2);
  clear_at(u.c + 5);
  memset(&u.c[11], 0, 3);
  for (i = 0; i < 16; i++) putchar(u.c[i] ? u.c[i] : '.');
  putchar('\n');
  return u.c[3];
}
