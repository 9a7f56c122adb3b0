// Functions without parameters that compute their result from constants
// through loops, switches, narrow and 64-bit arithmetic, shifts and float
// sums: constant propagation leaves the loops, and whole-function
// evaluation must return what the loops would.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

__attribute__((noinline)) static int sum_to_99(void) {
  int s = 0;
  for (int i = 0; i < 100; ++i) s += i;
  return s;
}

__attribute__((noinline)) static unsigned char wrapping_byte(void) {
  unsigned char b = 250;
  for (int i = 0; i < 13; ++i) b = (unsigned char)(b * 3 + 1);
  return b;
}

__attribute__((noinline)) static signed char signed_byte(void) {
  signed char c = 1;
  for (int i = 0; i < 9; ++i) c = (signed char)(c * 5 - 2);
  return c;
}

__attribute__((noinline)) static short word_steps(void) {
  short w = -3;
  for (int i = 0; i < 20; ++i) w = (short)(((unsigned short)w << 1) ^ (w >> 3) ^ i);
  return w;
}

__attribute__((noinline)) static unsigned collatz_steps(void) {
  unsigned n = 27, steps = 0;
  while (n != 1) {
    n = (n & 1) ? 3 * n + 1 : n / 2;
    ++steps;
  }
  return steps;
}

__attribute__((noinline)) static int state_machine(void) {
  int state = 0, out = 0;
  for (int i = 0; i < 40; ++i) {
    switch (state) {
      case 0: out += 3; state = 2; break;
      case 1: out ^= i; state = 3; break;
      case 2: out -= i; state = 1; break;
      default: out *= 3; state = 0; break;
    }
  }
  return out;
}

__attribute__((noinline)) static long long wide_mix(void) {
  unsigned long long h = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 17; ++i) h = (h << 5 | h >> 59) ^ (unsigned long long)(i * 0x1234567);
  return (long long)h;
}

__attribute__((noinline)) static long long signed_widen(void) {
  long long t = 0;
  for (int i = -5; i < 5; ++i) t = t * 7 + (long long)(i * 100000);
  return t;
}

__attribute__((noinline)) static unsigned long long unsigned_widen(void) {
  unsigned long long t = 0;
  for (unsigned i = 0xfffffff0u; i != 0; ++i) t += i;
  return t;
}

__attribute__((noinline)) static int divisions(void) {
  int r = 0;
  for (int i = -20; i <= 20; i += 3) r += (i / 7) * 11 + (i % 7);
  unsigned u = 0;
  for (unsigned j = 1; j < 200; j += 17) u += 0xffffffffu / j + 0xffffffffu % j;
  return r ^ (int)u;
}

__attribute__((noinline)) static double float_sum(void) {
  double d = 0.0;
  for (int i = 1; i <= 10; ++i) d = d + 1.0 / 8.0 * i;
  return d;
}

__attribute__((noinline)) static float single_sum(void) {
  float f = 1.5f;
  for (int i = 0; i < 6; ++i) f = f * 2.0f - 0.25f;
  return f;
}

__attribute__((noinline)) static void only_computes(void) {
  int x = 1;
  for (int i = 0; i < 10; ++i) x = x * 2 + 1;
  (void)x;
}

int main(void) {
  union { double d; unsigned long long u; } dv;
  union { float f; unsigned long u; } fv;
  show("sum", (unsigned long)sum_to_99());
  show("byte", (unsigned long)wrapping_byte());
  show("sbyte", (unsigned long)(long)signed_byte());
  show("word", (unsigned long)(long)word_steps());
  show("collatz", (unsigned long)collatz_steps());
  show("switch", (unsigned long)state_machine());
  show64("wide", (unsigned long long)wide_mix());
  show64("signed widen", (unsigned long long)signed_widen());
  show64("unsigned widen", unsigned_widen());
  show("divisions", (unsigned long)divisions());
  dv.d = float_sum();
  show64("double", dv.u);
  fv.f = single_sum();
  show("float", fv.u);
  only_computes();
  return 0;
}
