/* Brotli's test driver: a text-like buffer compressed at qualities 0 to 9
   with two window sizes and in each mode, decompressed in one call and in
   a stream of small pieces; quality 10 (Zopfli) once, on a short prefix:
   its cost models and histogram clustering in double arithmetic take a
   68000 longer than all the other qualities together whatever the input's
   length, and quality 11 longer still. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#define SIZE 5000

static unsigned long state = 99;
static unsigned next_random(void) {
  state = state * 1103515245UL + 12345UL;
  return (unsigned)(state >> 16) & 0x7fff;
}

int main(void) {
  static uint8_t data[SIZE], packed[SIZE * 2 + 1024], back[SIZE];
  static const char *const words[] = {"the ", "brotli ", "window ", "of ", "sixty-four ", "KiB ", "68000 ", "\n"};
  size_t i = 0;
  while (i < SIZE) {
    const char *w = words[next_random() % 8];
    while (*w && i < SIZE) data[i++] = (uint8_t)*w++;
  }
  printf("brotli %08x\n", (unsigned)BrotliEncoderVersion());
  int quality, window, mode;
  for (window = 10; window <= 16; window += 6) {
    for (quality = 0; quality <= 9; ++quality) {
      size_t plen = sizeof packed, blen = SIZE;
      int ok = BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, SIZE, data, &plen, packed);
      BrotliDecoderResult r = BrotliDecoderDecompress(plen, packed, &blen, back);
      printf("window %d quality %d: %d %u %d %s\n", window, quality, ok, (unsigned)plen, (int)r,
             blen == SIZE && !memcmp(back, data, SIZE) ? "same" : "DIFFERENT");
    }
  }
  {
    size_t plen = sizeof packed, blen = SIZE;
    int ok = BrotliEncoderCompress(10, 10, BROTLI_MODE_GENERIC, 100, data, &plen, packed);
    BrotliDecoderResult r = BrotliDecoderDecompress(plen, packed, &blen, back);
    printf("window 10 quality 10, 100 bytes: %d %u %d %s\n", ok, (unsigned)plen, (int)r,
           blen == 100 && !memcmp(back, data, 100) ? "same" : "DIFFERENT");
  }
  for (mode = 0; mode < 3; ++mode) {
    size_t plen = sizeof packed;
    BrotliEncoderCompress(5, 16, (BrotliEncoderMode)mode, SIZE, data, &plen, packed);
    BrotliDecoderState *s = BrotliDecoderCreateInstance(NULL, NULL, NULL);
    size_t in_left = plen, out_left = SIZE, got = 0;
    const uint8_t *in = packed;
    uint8_t *out = back;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      size_t step_in = in_left < 37 ? in_left : 37, step_out = out_left < 211 ? out_left : 211;
      size_t a = step_in, b = step_out;
      r = BrotliDecoderDecompressStream(s, &a, &in, &b, &out, NULL);
      in_left -= step_in - a;
      out_left -= step_out - b;
      got += step_out - b;
      if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && in_left == 0) break;
    }
    BrotliDecoderDestroyInstance(s);
    printf("mode %d stream: %u bytes, result %d %s\n", mode, (unsigned)got, (int)r,
           got == SIZE && !memcmp(back, data, SIZE) ? "same" : "DIFFERENT");
  }
  packed[10] ^= 0x21;
  size_t blen = SIZE;
  printf("damaged: %d\n", (int)BrotliDecoderDecompress(100, packed, &blen, back));
  return 0;
}
