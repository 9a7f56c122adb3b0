// A pointer stepped by one byte store per turn of a loop and stored
// through once more after it, where the step after that last store is read
// too: a compressor's run length written as 255-byte pieces and a last
// byte behind a token, by an always-inlined encoder whose pointers live in
// the caller, with the piece loop taken no, one and several times.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static unsigned char in[1200], out[2400];

NOINLINE void copy_bytes(unsigned char *d, const unsigned char *s, unsigned char *e) {
  while (d < e) *d++ = *s++;
}

static inline __attribute__((always_inline)) int encode(const unsigned char **ip_,
                                                        unsigned char **op_,
                                                        const unsigned char **anchor_, int ml,
                                                        unsigned char *oend) {
  unsigned char *token = (*op_)++;
  unsigned long length = (unsigned long)(*ip_ - *anchor_);
  if ((*op_) + length / 255 + length + 8 > oend) return 1;
  if (length >= 15) {
    unsigned long len = length - 15;
    *token = 15 << 4;
    for (; len >= 255; len -= 255) *(*op_)++ = 255;
    *(*op_)++ = (unsigned char)len;
  } else {
    *token = (unsigned char)(length << 4);
  }
  copy_bytes(*op_, *anchor_, *op_ + length);
  *op_ += length;
  *ip_ += ml;
  *anchor_ = *ip_;
  return 0;
}

NOINLINE int compress(const unsigned char *src, int n, unsigned char *dst, int cap,
                      const unsigned short *steps) {
  const unsigned char *ip = src, *anchor = src, *end = src + n;
  unsigned char *op = dst, *oend = dst + cap;
  while (ip < end) {
    int s = *steps++;
    if (s == 0) break;
    ip += s;
    if (ip >= end) break;
    if (encode(&ip, &op, &anchor, 4, oend)) return -1;
  }
  return (int)(op - dst);
}

int main(void) {
  static const unsigned short steps[] = {1, 20, 300, 3, 700, 1, 0};
  for (int i = 0; i < 1200; ++i) in[i] = (unsigned char)(i * 7 + 3);
  int n = compress(in, 1200, out, 2400, steps);
  unsigned long sum = 0;
  for (int i = 0; i < n; ++i) sum = sum * 31 + out[i];
  show("compress bytes", (unsigned long)n);
  show("compress sum", sum);
  return 0;
}
