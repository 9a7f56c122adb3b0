// Side effects inside built-ins and empty members, compatibility of types
// named through typedefs, and GNU case ranges over unsigned long long
// values past 2^63.
// levels: -O3 | -O2 -Os
#include "rig_print.h"

struct empty {};
struct wrap { struct empty e; int x; };
static int made;
static struct empty make(void) {
  struct empty e;
  ++made;
  return e;
}

static int ended(int n, ...) {
  __builtin_va_list lists[2];
  __builtin_va_list *p = lists;
  int v;
  __builtin_va_start(lists[0], n);
  v = __builtin_va_arg(lists[0], int);
  __builtin_va_end(*p++);
  return v + (int)(p - lists) * 100;
}

typedef int myint;
typedef myint myint2;
typedef int myint3;
typedef myint *myint_ptr;

static int range(unsigned long long x) {
  switch (x) {
    case 1 ... 0x8000000000000000ULL: return 1;
    case 0x8000000000000001ULL ... 0x8000000000000002ULL: return 2;
    case 0xfffffffffffffff0ULL ... 0xffffffffffffffffULL: return 3;
    default: return 0;
  }
}

int main(void) {
  volatile int w = 1;
  int z = 0;
  struct wrap v = {make(), 3};
  unsigned long r = 0;
  if (__builtin_expect(w, z++)) r = 1;
  show("expect", r << 8 | (unsigned)z);
  show("wrap", (unsigned long)made << 8 | (unsigned)v.x);
  show("va_end", ended(1, 42));
  show("compatible", __builtin_types_compatible_p(myint, int) | __builtin_types_compatible_p(myint, myint2) << 1 |
                         __builtin_types_compatible_p(myint2, myint3) << 2 |
                         __builtin_types_compatible_p(myint_ptr, int *) << 3 |
                         __builtin_types_compatible_p(myint, long) << 4 |
                         __builtin_types_compatible_p(myint_ptr, long *) << 5);
  {
    static const unsigned long long probes[] = {0, 1, 2, 0x7fffffffffffffffULL, 0x8000000000000000ULL,
                                                0x8000000000000001ULL, 0x8000000000000002ULL,
                                                0x8000000000000003ULL, 0xffffffffffffffefULL,
                                                0xfffffffffffffff0ULL, 0xffffffffffffffffULL};
    unsigned i;
    unsigned long s = 0;
    for (i = 0; i < sizeof probes / sizeof probes[0]; ++i) s = s * 4 + (unsigned)range(probes[i]);
    show("ranges", s);
  }
  return 0;
}
