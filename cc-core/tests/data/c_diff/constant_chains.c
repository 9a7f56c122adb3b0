// Chains of operations with constants on every integer type (adds and subs
// that wrap, masks, shifts up to and past the width, constants on the
// left), computed once on values the compiler sees and once on values read
// through volatile (signed values kept where no step overflows); and locals stored before branches and loops and loaded
// after them, with calls in between that see other locals.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define CHAINS(T, NAME)                                                              \
  static unsigned long long NAME(T x) {                                              \
    T a = (T)((T)(x + 3) - 5);                                                       \
    T b = (T)((T)(x - 1) + (T)200);                                                  \
    T c = (T)((T)(x & 0xF0F) & 0xFF);                                                \
    T d = (T)((T)(x | 1) | 6);                                                       \
    T e = (T)((T)(x ^ 12) ^ 10);                                                     \
    T f = (T)((T)(x << 3) << 4);                                                     \
    T g = (T)((T)(x >> 3) >> 4);                                                     \
    T h = (T)((T)(x >> (sizeof(T) * 8 - 3)) >> 2);                                   \
    T k = (T)(7 - (T)(x - 2));                                                       \
    T m = (T)((T)(10 - x) + 4);                                                      \
    T n = (T)(7 - (T)(5 - x));                                                       \
    T p = (T)(x * -1);                                                               \
    return (unsigned long long)a ^ (unsigned long long)b << 3 ^ (unsigned long long)c << 6 ^ \
           (unsigned long long)d << 9 ^ (unsigned long long)e << 12 ^                \
           (unsigned long long)f << 15 ^ (unsigned long long)g << 18 ^               \
           (unsigned long long)h << 21 ^ (unsigned long long)k << 24 ^               \
           (unsigned long long)m << 27 ^ (unsigned long long)n << 30 ^               \
           (unsigned long long)p << 33;                                              \
  }

CHAINS(signed char, chains_i8)
CHAINS(unsigned char, chains_u8)
CHAINS(short, chains_i16)
CHAINS(unsigned short, chains_u16)
CHAINS(int, chains_i32)
CHAINS(unsigned, chains_u32)
CHAINS(long long, chains_i64)
CHAINS(unsigned long long, chains_u64)

static void __attribute__((noinline)) touch(int *p) { *p += 5; }

static int __attribute__((noinline)) across_blocks(int c, int n) {
  int kept = 7, both = 0, differs = 0, seen = 1, counter = 0;
  if (c) {
    both = 3;
    differs = 4;
  } else {
    both = 3;
    differs = 5;
  }
  touch(&seen);
  for (int i = 0; i < n; ++i) {
    counter += kept;
    if (i == 2) kept = 9;
  }
  return kept * 1000 + both * 100 + differs * 10 + seen + counter;
}

int main(void) {
  static volatile long long vals[] = {0, 1, -1, 7, 127, 128, 255, 256, -128, 32767, -32768,
                                      65535, 0x7fffffff, -0x7fffffffLL - 1, 0x12345678,
                                      0x7fffffffffffffffLL, -0x7fffffffffffffffLL - 1};
  unsigned i;
  show64("i8", chains_i8(5) ^ chains_u8(200) << 1);
  show64("i16", chains_i16(-300) ^ chains_u16(60000) << 1);
  show64("i32", chains_i32(0x3ffffffe) ^ chains_u32(3) << 1);
  show64("i64", chains_i64(-2) ^ chains_u64(0xfffffffffffffff0ULL) << 1);
  for (i = 0; i < sizeof vals / sizeof vals[0]; ++i) {
    long long x = vals[i];
    show64("v8", chains_i8((signed char)x) ^ chains_u8((unsigned char)x) << 1);
    show64("v16", chains_i16((short)x) ^ chains_u16((unsigned short)x) << 1);
    show64("v32", chains_i32((int)x >> 2) ^ chains_u32((unsigned)x) << 1);
    show64("v64", chains_i64(x >> 2) ^ chains_u64((unsigned long long)x) << 1);
  }
  show("blocks", (unsigned long)(across_blocks(0, 0) + across_blocks(1, 5) * 3));
  return 0;
}
