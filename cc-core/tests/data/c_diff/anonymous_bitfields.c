// Bit-fields in an anonymous structure inside a union, after a character
// array of each length from 1 to 8, for unsigned char, short and int
// fields: the fields are stored and read back, in objects stored to, and
// initialised statically and as locals by designators, and each object's
// bytes equal those of the same structure declared on its own. The bytes
// themselves are shown where this target's layout is GCC's: unsigned char
// fields, and wider ones after an even number of bytes (GCC on m68k-linux
// does not align the first bit-field of a run to its type, this target does).
// levels: -O3 | -O2 -Os
#include "rig_print.h"

static unsigned long hash(const volatile void *q, unsigned n) {
  const volatile unsigned char *p = (const volatile unsigned char *)q;
  unsigned long sum = 0;
  unsigned i;
  for (i = 0; i < n; ++i) sum = sum * 3 + p[i];
  return sum;
}

static void clear(volatile void *q, unsigned n) {
  volatile unsigned char *p = (volatile unsigned char *)q;
  while (n--) *p++ = 0;
}

#define SHAPE(N, T, TAG, BYTES)                                                      \
  struct TAG##_plain {                                                               \
    char c[N];                                                                       \
    T f : 1;                                                                         \
    T h : 3;                                                                         \
    unsigned char g;                                                                 \
  };                                                                                 \
  struct TAG {                                                                       \
    union {                                                                          \
      long long l;                                                                   \
      struct {                                                                       \
        char c[N];                                                                   \
        T f : 1;                                                                     \
        T h : 3;                                                                     \
        unsigned char g;                                                             \
      };                                                                             \
    };                                                                               \
  };                                                                                 \
  static struct TAG TAG##_static = {.f = 1, .h = 5, .g = 0x3c};                      \
  static struct TAG##_plain TAG##_plain_static = {.f = 1, .h = 5, .g = 0x3c};        \
  static void run_##TAG(void) {                                                      \
    struct TAG v;                                                                    \
    struct TAG##_plain u;                                                            \
    struct TAG w = {.h = 6, .g = 0x5a};                                              \
    struct TAG##_plain x = {.h = 6, .g = 0x5a};                                      \
    unsigned long once, same;                                                        \
    const unsigned n = sizeof u;                                                     \
    clear(&v, sizeof v);                                                             \
    clear(&u, sizeof u);                                                             \
    v.f = 1;                                                                         \
    u.f = 1;                                                                         \
    once = hash(&v, sizeof v);                                                       \
    same = hash(&v, n) == hash(&u, n);                                               \
    v.h = 3;                                                                         \
    v.g = 0xa5;                                                                      \
    u.h = 3;                                                                         \
    u.g = 0xa5;                                                                      \
    same |= (hash(&v, n) == hash(&u, n)) << 1;                                       \
    same |= (hash(&TAG##_static, n) == hash(&TAG##_plain_static, n)) << 2;           \
    same |= (hash(&w, n) == hash(&x, n)) << 3;                                       \
    show(#TAG " size", sizeof v);                                                    \
    show(#TAG " same", same);                                                        \
    show(#TAG " read", (unsigned long)v.f << 16 | (unsigned long)v.h << 8 | v.g);    \
    show(#TAG " static read",                                                        \
         (unsigned long)TAG##_static.f << 16 | (unsigned long)TAG##_static.h << 8 |   \
             TAG##_static.g);                                                        \
    show(#TAG " local read", (unsigned long)w.f << 16 | (unsigned long)w.h << 8 | w.g); \
    if (BYTES) {                                                                     \
      show(#TAG " bytes", once * 7 + hash(&v, sizeof v));                            \
      show(#TAG " static", hash(&TAG##_static, sizeof v));                           \
      show(#TAG " local", hash(&w, sizeof v));                                       \
    }                                                                                \
  }

#define SIZES(T, P, ODD)                                                                  \
  SHAPE(1, T, P##1, ODD) SHAPE(2, T, P##2, 1) SHAPE(3, T, P##3, ODD) SHAPE(4, T, P##4, 1) \
  SHAPE(5, T, P##5, ODD) SHAPE(6, T, P##6, 1) SHAPE(7, T, P##7, ODD) SHAPE(8, T, P##8, 1)
#define RUNS(P) \
  run_##P##1(); run_##P##2(); run_##P##3(); run_##P##4(); \
  run_##P##5(); run_##P##6(); run_##P##7(); run_##P##8();

SIZES(unsigned char, uc, 1)
SIZES(unsigned short, us, 0)
SIZES(unsigned int, ui, 0)

int main(void) {
  RUNS(uc)
  RUNS(us)
  RUNS(ui)
  return 0;
}
