// Parameters and returns of every width under each calling convention: the
// unit's default (the variants give --abi cdecl and --abi purec) and
// functions marked __fastcall and __stdargs mixed in one unit; arguments
// beyond the registers, structs by value and pointers.
// variants: --abi cdecl | --abi purec
#include "rig_print.h"

#ifdef __kz_cc__
#define FAST __fastcall
#define STD __stdargs
#else
#define FAST
#define STD
#endif

struct Pair {
  short a;
  long b;
};

static char c_add(char a, char b) { return (char)(a + b); }
static short s_mix(short a, long b, char c) { return (short)(a * 3 + b - c); }
static long many(long a, long b, long c, long d, long e, long f, long g, long h, long i, long j) {
  return a - b + c * 2 - d + e * 3 - f + g * 4 - h + i * 5 - j;
}
static long long ll_ret(long long a, int b, long long c) { return a * b - c; }
static double d_ret(double a, float b, int c) { return a * b + c; }
static float f_ret(float a, float b) { return a / b; }
static struct Pair pair_ret(struct Pair p, int k) {
  p.a = (short)(p.a + k);
  p.b = p.b * k;
  return p;
}
static const char *ptr_ret(const char *p, int k) { return p + k; }
static unsigned char uc_ret(unsigned x) { return (unsigned char)(x * 7); }

FAST static long fast_mix(char a, short b, long c, const long *p, long long q) { return a + b * 2 + c * 3 + *p + (long)(q >> 16); }
STD static long std_mix(char a, short b, long c, const long *p, long long q) { return a - b * 2 + c * 3 - *p + (long)(q >> 8); }
FAST static long long fast_ll(long long a, long long b) { return a ^ (b << 3); }
STD static short std_short(short a, short b) { return (short)(a - b); }
FAST static double fast_d(double a, double b) { return a - b; }

typedef FAST long FastMix(char, short, long, const long *, long long);
static FastMix *volatile fp_fast = fast_mix;

int main(void) {
  static const long cell = 1000;
  struct Pair p = {7, 100000};
  struct Pair q = pair_ret(p, -3);
  volatile int k = 5;
  show("c_add", (unsigned long)c_add(100, 100));
  show("s_mix", (unsigned long)s_mix(-300, 70000, 'x'));
  show("many", (unsigned long)many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  show64("ll", (unsigned long long)ll_ret(0x123456789LL, -k, 77));
  {
    double d = d_ret(1.5, 2.25f, k);
    float f = f_ret(1.0f, 3.0f);
    union { double d; unsigned long long u; } ud;
    union { float f; unsigned long u; } uf;
    ud.d = d;
    uf.f = f;
    show64("double", ud.u);
    show("float", uf.u);
    ud.d = fast_d(d, 0.125);
    show64("fast_d", ud.u);
  }
  show("pair", (unsigned long)q.a ^ (unsigned long)q.b);
  show("ptr", (unsigned long)(ptr_ret("conventions", k)[0]));
  show("uc", uc_ret(1000));
  show("fast", (unsigned long)fast_mix(-5, 300, 70000, &cell, 0x123456789LL));
  show("fast_ptr", (unsigned long)fp_fast(-5, 300, 70000, &cell, -0x123456789LL));
  show("std", (unsigned long)std_mix(-5, 300, 70000, &cell, 0x123456789LL));
  show64("fast_ll", (unsigned long long)fast_ll(-1, 0x100000001LL));
  show("std_short", (unsigned long)(unsigned short)std_short(-32768, 1));
  return k;
}
