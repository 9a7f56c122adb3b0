// Counted loops whose body leaves right after a compare: searches for a
// value in long, short and byte arrays, through a buffer of 131080 bytes,
// and a search that stops at a bound,
// with counts of 0, 1, 65535, 65536 and 131075, the value found in the
// first, a middle and the last round, past the 65536th, or not at all.
// levels: -O1 | -O3 | -O2 -Os
// variants: --flags ptr_loop_dbra=on
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static volatile int seed = 3;

// Counts past 65535 walk a small table again and again.
static long table[64];
static short words[64];
static unsigned char bytes[64];

NOINLINE static long find_long(long n, long v) {
  const long *p = table;
  long k = 0;
  while (n--) {
    if (*p++ == v) return k;
    if (p == table + 64) p = table;
    k += 2;
  }
  return -1;
}

// One byte per round over a buffer as long as the largest count.
static unsigned char big[131080];

NOINLINE static long find_big(const unsigned char *p, unsigned long n, unsigned char v) {
  long k = 0;
  while (n--) {
    if (*p++ == v) return k;
    k += 2;
  }
  return -1;
}

NOINLINE static long find_word(unsigned long n, short v, long stop) {
  const short *p = words;
  long k = 0;
  while (n-- > 0) {
    if (k == stop) return k + 1000;
    if (*p++ == v) return k;
    p = words + ((p - words) & 63);
    k++;
  }
  return -k;
}

NOINLINE static long first_byte_above(const unsigned char *p, int n, unsigned char limit) {
  long k = 0;
  for (int i = 0; i < n; i++) {
    if (p[i & 63] > limit) return k;
    k += 3;
  }
  return k;
}

NOINLINE static unsigned long rounds_until(unsigned long n, unsigned long at) {
  unsigned long h = 7;
  while (n--) {
    h = h * 33u + 1u;
    if (h == at) break;
  }
  return h;
}

int main(void) {
  int k = seed;
  for (int i = 0; i < 64; i++) {
    table[i] = i * 11 - k;
    words[i] = (short)(i * 5 + k);
    bytes[i] = (unsigned char)(i * 3);
  }
  static const long counts[] = {0, 1, 2, 65535, 65536, 131075};
  for (unsigned c = 0; c < sizeof counts / sizeof counts[0]; c++) {
    long n = counts[c] + (k - 3);
    show("long_first", (unsigned long)find_long(n, table[0]));
    show("long_mid", (unsigned long)find_long(n, table[37]));
    show("long_last", (unsigned long)find_long(n, table[63]));
    show("long_none", (unsigned long)find_long(n, 12345));
    show("word_mid", (unsigned long)find_word((unsigned long)n, words[20], 70000));
    show("word_stop", (unsigned long)find_word((unsigned long)n, 777, 65536));
    show("word_none", (unsigned long)find_word((unsigned long)n, 777, -1));
    show("byte", (unsigned long)first_byte_above(bytes, (int)n, 150));
    show("byte_none", (unsigned long)first_byte_above(bytes, (int)n, 200));
    show("until", rounds_until((unsigned long)n, 0));
    show("big_none", (unsigned long)find_big(big, (unsigned long)n, 9));
  }
  // 9 in the first round, in round 65536, 65537 and the last of 131075.
  static const long at[] = {0, 65535, 65536, 131074};
  for (unsigned c = 0; c < sizeof at / sizeof at[0]; c++) {
    big[at[c]] = 9;
    show("big_at", (unsigned long)find_big(big, 131075, 9));
    show("big_short", (unsigned long)find_big(big, (unsigned long)at[c], 9));
    big[at[c]] = 0;
  }
  // The value met in round 65537 and no earlier.
  unsigned long h = 7;
  for (long i = 0; i < 65537; i++) h = h * 33u + 1u;
  show("until_65537", rounds_until(131075, h));
  show("until_65536", rounds_until(65536, h));
  return 0;
}
