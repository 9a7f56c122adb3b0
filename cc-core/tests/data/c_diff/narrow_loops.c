// Halfword webs and narrow loop-carried values: sums, differences, masks
// and shifts of shorts and chars kept in 16 bits (stored, truncated, or
// branched on when the upper half is zero), char and short counters and
// accumulators that wrap in small loops and in loops too big to widen,
// a short checksum, values a block learns from an equality branch (also
// through a phi), and words and doubles read back from a stack slot
// through other types.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

static volatile unsigned short halves[] = {0, 1, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff, 0x1234};
static volatile unsigned char bytes[] = {0, 1, 0x7f, 0x80, 0xfe, 0xff, 0x3c, 0xa5};
static volatile int ints[] = {0, 1, -1, 3, 7, 0x10000, -0x10000, 0x7fffffff};

__attribute__((noinline)) static void web(short a, short b, signed char c, short *out,
                                          unsigned char *bo) {
  short s = (short)(a + b);
  short d = (short)((a - b) ^ 0x5a5a);
  out[0] = s;
  out[1] = d;
  out[2] = (short)((s << 3) | c);
  out[3] = (short)((unsigned short)a + 0x18000);
  bo[0] = (unsigned char)(a + c);
  bo[1] = (unsigned char)((a & b) ^ c);
}

__attribute__((noinline)) static int mask_branch(unsigned short a, unsigned short b,
                                                 unsigned short *out) {
  unsigned short m = (unsigned short)(a & b);
  *out = m;
  if (a & b) return 1;
  return 2;
}

__attribute__((noinline)) static unsigned byte_counter(unsigned n) {
  unsigned char c = 250;
  unsigned k, seen = 0;
  for (k = 0; k < n; ++k) {
    c = (unsigned char)(c + 3);
    seen += c;
  }
  return seen ^ c;
}

__attribute__((noinline)) static unsigned short_counter(unsigned n, int step) {
  unsigned short c = 65530;
  unsigned k, seen = 0;
  for (k = 0; k < n; ++k) {
    c = (unsigned short)((c - step) & 0x0fff);
    seen = seen * 3 + c;
  }
  return seen + c;
}

__attribute__((noinline)) static unsigned char byte_walk(const volatile unsigned char *p,
                                                         unsigned n) {
  unsigned char acc = 0;
  unsigned k;
  for (k = 0; k < n; ++k) acc = (unsigned char)(~(acc + p[k & 7]) ^ 0x11);
  return acc;
}

__attribute__((noinline)) static unsigned big_loop(unsigned n, volatile int *sink) {
  unsigned char c = 0;
  unsigned k;
  for (k = 0; k < n; ++k) {
    sink[0] = c;
    sink[1] = (int)k;
    sink[2] = c * 3;
    sink[3] = c ^ 0x55;
    sink[4] = c + (int)k;
    sink[5] = c - 1;
    sink[6] = c << 2;
    sink[7] = c >> 1;
    c = (unsigned char)(c + 77);
  }
  return c;
}

__attribute__((noinline)) static unsigned short checksum(const volatile unsigned short *p,
                                                         unsigned n) {
  unsigned short sum = 0;
  unsigned k;
  for (k = 0; k < n; ++k) sum = (unsigned short)(sum + p[k]);
  return sum;
}

__attribute__((noinline)) static int equal_branch(int x, int *out) {
  if (x == 5) {
    *out = 1;
    return x * 7 + 1;
  }
  if (x != -3) return x + 2;
  return x * x;
}

__attribute__((noinline)) static int phi_equal(int x, int y) {
  int r;
  if (x == 9) r = x;
  else r = y;
  return r + 1;
}

__attribute__((noinline)) static unsigned short phi_not_equal(unsigned short x) {
  unsigned short r = x;
  if (x != 0xffff) r = 7;
  return (unsigned short)(r + 1);
}

__attribute__((noinline)) static unsigned long slot_words(double d) {
  union {
    double d;
    unsigned long w[2];
  } u;
  u.d = d;
  return u.w[0] ^ (u.w[1] >> 3);
}

__attribute__((noinline)) static unsigned long slot_double(void) {
  union {
    double d;
    unsigned long w[2];
  } u;
  u.w[0] = 0x3ff00000ul;
  u.w[1] = 0;
  u.d = u.d * 2.0;
  return u.w[0];
}

int main(void) {
  unsigned i, j;
  short out[4];
  unsigned char bo[2];
  unsigned short m;
  int o = 0;
  volatile int sink[8];
  for (i = 0; i < 8; ++i)
    for (j = 0; j < 8; ++j) {
      web((short)halves[i], (short)halves[j], (signed char)bytes[j], out, bo);
      show("w0", (unsigned long)(long)out[0]);
      show("w1", (unsigned long)(long)out[1]);
      show("w2", (unsigned long)(long)out[2]);
      show("w3", (unsigned long)(long)out[3]);
      show("wb", (unsigned long)bo[0] << 8 | bo[1]);
      show("mb", (unsigned long)mask_branch(halves[i], halves[j], &m) << 16 | m);
    }
  for (i = 0; i < 300; i += 37) {
    show("bc", byte_counter(i));
    show("sc", short_counter(i, ints[i & 7]));
    show("bw", byte_walk(bytes, i));
    show("bl", big_loop(i, sink));
  }
  show("cs", checksum(halves, 8));
  for (i = 0; i < 8; ++i) {
    show("eq", (unsigned long)equal_branch(ints[i] + 5, &o));
    show("eq3", (unsigned long)equal_branch(ints[i] - 3, &o));
    show("pe", (unsigned long)phi_equal(ints[i] + 8, ints[7 - i]));
    show("pn", phi_not_equal(halves[i]));
  }
  show("o", (unsigned long)o);
  show("sw", slot_words(1.5));
  show("sw2", slot_words(-3.25e10));
  show("sd", slot_double());
  return 0;
}
