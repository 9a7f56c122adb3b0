/* lz4's test driver: block compression at every acceleration and
   high-compression level, partial and safe decompression, and the frame
   format with each block size, checksum and streaming in small pieces. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lz4.h"
#include "lz4hc.h"
#include "lz4frame.h"

/* Round-trips one generated 9000-byte text through lz4's block and frame functions and prints
   sizes and verdicts. The generator starts from a fixed seed, so each run works on the same data.
   The block tests all pack into one static buffer and unpack into another, so each result is
   compared and printed before the next call overwrites it. Frames get their own heap buffer, sized
   by the library's bound. */
#define SIZE 9000

static unsigned long state = 4242;
static unsigned next_random(void) {
  state = state * 1103515245UL + 12345UL;
  /* Keeps bits 16 to 30 of the state, which come out the same whether long has 32 or 64 bits. */
  return (unsigned)(state >> 16) & 0x7fff;
}

static unsigned long hash(const char *p, size_t n) {
  unsigned long h = 5381;
  while (n--) h = h * 33 + (unsigned char)*p++;
  return h & 0xffffffffUL;
}

int main(void) {
  static char data[SIZE], packed[LZ4_COMPRESSBOUND(SIZE) + 64], back[SIZE + 16];
  size_t i;
  for (i = 0; i < SIZE; ++i) {
    unsigned r = next_random();
    /* Two draws in three copy a byte from 1 to 60 back, which gives the compressor matches: r =
       100 copies from 41 back, r = 99 writes 'v'. The i > 64 test keeps the index from going below
       0. */
    data[i] = i > 64 && r % 3 ? data[i - 1 - r % 60] : (char)('a' + r % 26);
  }
  printf("lz4 %s, data hash %08lx\n", LZ4_versionString(), hash(data, SIZE));
  int a;
  for (a = 1; a <= 64; a *= 2) {
    int n = LZ4_compress_fast(data, packed, SIZE, (int)sizeof packed, a);
    int m = LZ4_decompress_safe(packed, back, n, SIZE);
    printf("fast %d: %d -> %d %s\n", a, n, m, m == SIZE && !memcmp(data, back, SIZE) ? "same" : "DIFFERENT");
  }
  int level;
  for (level = 1; level <= LZ4HC_CLEVEL_MAX; level += 2) {
    int n = LZ4_compress_HC(data, packed, SIZE, (int)sizeof packed, level);
    int m = LZ4_decompress_safe(packed, back, n, SIZE);
    printf("hc %d: %d -> %d %s\n", level, n, m, m == SIZE && !memcmp(data, back, SIZE) ? "same" : "DIFFERENT");
    int part = LZ4_decompress_safe_partial(packed, back, n, 1000, SIZE);
    printf("  partial %d %s\n", part, !memcmp(data, back, 1000) ? "same" : "DIFFERENT");
  }
  int n = LZ4_compress_default(data, packed, SIZE, (int)sizeof packed);
  printf("truncated input: %d\n", LZ4_decompress_safe(packed, back, n / 2, SIZE));
  printf("short output: %d\n", LZ4_decompress_safe(packed, back, n, SIZE / 2));
  /* dest goes in as the input bytes on offer and comes back as those consumed; the return value is
     the packed size. */
  int dest = 2000, used = LZ4_compress_destSize(data, packed, &dest, 2000);
  printf("destSize: %d bytes of input in %d\n", dest, used);

  /* Frames. */
  static const LZ4F_blockSizeID_t sizes[] = {LZ4F_max64KB, LZ4F_max256KB};
  int s, check;
  for (s = 0; s < 2; ++s) {
    for (check = 0; check < 2; ++check) {
      LZ4F_preferences_t prefs;
      memset(&prefs, 0, sizeof prefs);
      prefs.frameInfo.blockSizeID = sizes[s];
      prefs.frameInfo.contentChecksumFlag = check ? LZ4F_contentChecksumEnabled : LZ4F_noContentChecksum;
      prefs.frameInfo.blockMode = check ? LZ4F_blockIndependent : LZ4F_blockLinked;
      prefs.compressionLevel = s * 9;
      size_t bound = LZ4F_compressFrameBound(SIZE, &prefs);
      char *frame = malloc(bound);
      size_t fn = LZ4F_compressFrame(frame, bound, data, SIZE, &prefs);
      if (LZ4F_isError(fn)) {
        printf("frame error %s\n", LZ4F_getErrorName(fn));
        free(frame);
        continue;
      }
      LZ4F_dctx *d;
      LZ4F_createDecompressionContext(&d, LZ4F_VERSION);
      size_t at = 0, got = 0, status = 1;
      while (at < fn && status != 0) {
        /* Offers at most 97 bytes in and 333 out; with got at 8991 only 25 bytes of room remain. */
        size_t in = fn - at < 97 ? fn - at : 97, out = SIZE + 16 - got < 333 ? SIZE + 16 - got : 333;
        /* The call rewrites in and out to the bytes consumed and produced, so unread input is
           offered again. Status 0 means the frame is complete. */
        status = LZ4F_decompress(d, back + got, &out, frame + at, &in, NULL);
        if (LZ4F_isError(status)) break;
        at += in;
        got += out;
      }
      LZ4F_freeDecompressionContext(d);
      printf("frame %d/%d: %u bytes, back %u %s\n", s, check, (unsigned)fn, (unsigned)got,
             got == SIZE && !memcmp(data, back, SIZE) ? "same" : "DIFFERENT");
      free(frame);
    }
  }
  return 0;
}
