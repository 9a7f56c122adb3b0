/* zlib's test driver: a text-like and a noisy buffer compressed at every
   level with every strategy, in the zlib, raw and gzip wrappers, and
   inflated back; streaming with small buffers; the checksums. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "zlib.h"

#define SIZE 6000

static unsigned long state = 12345;
static unsigned next_random(void) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)(state >> 16) & 0x7fff;
}

static void fill(unsigned char *buffer, int noisy) {
  static const char *const words[] = {"move", "lea", "the", "stack", "frame", "of", "a", "68000",
                                      "register", "d0", "a7", "branch", "loop", "\n"};
  size_t i = 0;
  while (i < SIZE) {
    if (noisy) {
      buffer[i++] = (unsigned char)next_random();
    } else {
      const char *w = words[next_random() % 14];
      while (*w && i < SIZE) buffer[i++] = (unsigned char)*w++;
      if (i < SIZE) buffer[i++] = ' ';
    }
  }
}

/* Deflate in one call and inflate in pieces of CHUNK bytes of output. */
static int round_trip(const unsigned char *in, int level, int strategy, int bits, unsigned long *packed) {
  static unsigned char out[SIZE * 2 + 64], back[SIZE];
  z_stream s;
  memset(&s, 0, sizeof s);
  if (deflateInit2(&s, level, Z_DEFLATED, bits, 8, strategy) != Z_OK) return -1;
  s.next_in = (Bytef *)in;
  s.avail_in = SIZE;
  s.next_out = out;
  s.avail_out = sizeof out;
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) return -2;
  *packed = s.total_out;
  if (s.total_out > deflateBound(&s, SIZE)) return -3;
  deflateEnd(&s);
  memset(&s, 0, sizeof s);
  if (inflateInit2(&s, bits) != Z_OK) return -4;
  s.next_in = out;
  s.avail_in = (uInt)*packed;
  int status;
  do {
    s.next_out = back + s.total_out;
    s.avail_out = SIZE - s.total_out < 700 ? (uInt)(SIZE - s.total_out) : 700;
    status = inflate(&s, Z_NO_FLUSH);
  } while (status == Z_OK);
  inflateEnd(&s);
  if (status != Z_STREAM_END || s.total_out != SIZE) return -5;
  return memcmp(in, back, SIZE) == 0 ? 1 : 0;
}

int main(void) {
  static unsigned char data[2][SIZE];
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  static const int wrappers[] = {15, -15, 31};
  int kind, level, k, w;
  fill(data[0], 0);
  fill(data[1], 1);
  printf("zlib %s\n", zlibVersion());
  for (kind = 0; kind < 2; ++kind) {
    printf("data %d: adler32 %08lx crc32 %08lx\n", kind, adler32(1L, data[kind], SIZE), crc32(0L, data[kind], SIZE));
    printf("  combined %08lx\n", crc32_combine(crc32(0L, data[kind], 1000), crc32(0L, data[kind] + 1000, SIZE - 1000), SIZE - 1000));
    for (level = 0; level <= 9; ++level) {
      printf("  level %d:", level);
      for (k = 0; k < 5; ++k) {
        unsigned long packed = 0;
        int ok = round_trip(data[kind], level, strategies[k], 15, &packed);
        printf(" %lu%s", packed, ok == 1 ? "" : ok == 0 ? "(wrong)" : "(failed)");
      }
      printf("\n");
    }
    for (w = 0; w < 3; ++w) {
      unsigned long packed = 0;
      int ok = round_trip(data[kind], 6, Z_DEFAULT_STRATEGY, wrappers[w], &packed);
      printf("  wrapper %d: %lu %d\n", wrappers[w], packed, ok);
    }
  }
  /* compress2 and uncompress with a buffer too small, then right. */
  static unsigned char packed[SIZE + 64], back[SIZE];
  uLongf plen = sizeof packed, blen = 100;
  /* Each call before the printf that shows what it wrote: the order in
     which a call's arguments are evaluated is unspecified. */
  int status = compress2(packed, &plen, data[0], SIZE, 9);
  printf("compress2: %d %lu\n", status, (unsigned long)plen);
  printf("uncompress small: %d\n", uncompress(back, &blen, packed, plen));
  blen = SIZE;
  status = uncompress(back, &blen, packed, plen);
  printf("uncompress: %d %lu %d\n", status, (unsigned long)blen, memcmp(back, data[0], SIZE));
  packed[plen / 2] ^= 0x55;
  blen = SIZE;
  printf("uncompress damaged: %d\n", uncompress(back, &blen, packed, plen));
  return 0;
}
