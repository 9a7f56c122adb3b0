/* bzip2's test driver: a buffer compressed with three work factors,
   decompressed with and without the small-memory decoder; a damaged
   stream. It fits a block of the smallest size, so larger ones would
   only repeat the work. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bzlib.h"

#define SIZE 10000

void bz_internal_error(int code) {
  printf("bzip2 internal error %d\n", code);
  exit(3);
}

static unsigned long state = 777;
static unsigned next_random(void) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)(state >> 16) & 0x7fff;
}

int main(void) {
  static char data[SIZE], packed[SIZE + SIZE / 100 + 600], back[SIZE];
  size_t i;
  for (i = 0; i < SIZE; ++i) {
    unsigned r = next_random();
    /* Runs, repeats and noise: the sorting fallbacks see them all. */
    data[i] = i % 5000 < 400 ? 'x' : i > 32 && r % 4 ? data[i - 1 - r % 30] : (char)(' ' + r % 90);
  }
  int work, small;
  static const int works[] = {0, 1, 250};
  printf("bzip2 %s\n", BZ2_bzlibVersion());
  for (work = 0; work < 3; ++work) {
    unsigned int plen = sizeof packed;
    int status = BZ2_bzBuffToBuffCompress(packed, &plen, data, SIZE, 1, 0, works[work]);
    printf("work %d: %d %u", works[work], status, plen);
    for (small = 0; small < 2; ++small) {
      unsigned int blen = SIZE;
      memset(back, 0, SIZE);
      status = BZ2_bzBuffToBuffDecompress(back, &blen, packed, plen, small, 0);
      printf(" | %d %u %s", status, blen, blen == SIZE && !memcmp(back, data, SIZE) ? "same" : "DIFFERENT");
    }
    printf("\n");
  }
  unsigned int plen = sizeof packed, blen = SIZE;
  BZ2_bzBuffToBuffCompress(packed, &plen, data, SIZE, 1, 0, 30);
  packed[plen / 3] ^= 0x10;
  printf("damaged: %d\n", BZ2_bzBuffToBuffDecompress(back, &blen, packed, plen, 0, 0));
  blen = 10;
  packed[plen / 3] ^= 0x10;
  printf("short output: %d\n", BZ2_bzBuffToBuffDecompress(back, &blen, packed, plen, 0, 0));
  return 0;
}
