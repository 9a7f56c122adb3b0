/* Functions that return early before their main body needs the registers
   it saves, called from loops whose counters and sums live in saved
   registers of the caller: a path that skipped the saves must still hand
   the caller back its registers and its stack. */
#include <stdio.h>
#include <string.h>

static int calls;

int step(int v) { ++calls; return v * 3 + 1; }

int off_or_calls(int off, int b) {
  if (off) return -7;
  int x = step(b), y = step(x), z = step(x + y);
  return x * y - z;
}

int two_guards(int mode, int seed) {
  if (mode > 5) return 1;
  if (mode < -5) return 2;
  for (int i = 0; i < 3; i++) seed = step(seed) + (seed >> 3);
  return seed;
}

size_t len_or_zero(const char *s, int limit) {
  if (!s) return 0;
  size_t n = strlen(s);
  return n > (size_t)limit ? (size_t)limit : n + (size_t)step((int)n);
}

int main(void) {
  static const char *words[] = {"alpha", 0, "be", "gamma delta", 0};
  long total = 0;
  for (int i = -8; i < 8; i += 3) {
    int a = off_or_calls(i & 1, i), b = two_guards(i, i * 5);
    total += a + b;
    printf("%d: %d %d\n", i, a, b);
  }
  for (int w = 0; w < 5; w++) total += (long)len_or_zero(words[w], 8) * (w + 1);
  printf("total %ld, %d calls\n", total, calls);
  return 0;
}
