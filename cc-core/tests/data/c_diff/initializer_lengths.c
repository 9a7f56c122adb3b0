// Arrays whose length comes from their initializer, in constant
// expressions (sizes of members, locals, enumerators, static assertions);
// static objects whose flexible array member takes elements; and local
// aggregates cleared by `= {0}` from a few bytes up to 64 KiB.
// levels: -O3 | -O2 -Os
#include "rig_print.h"

const char tag[] = "abcdef";
// The designator sets the length to 7: elements 3 to 5 are zero, and seven 4-byte ints make 28.
static const int table[] = {1, 2, 3, [6] = 7};
static const char braced[] = {"xyz"};
struct holder { char c[sizeof tag]; int t[sizeof table / sizeof table[0]]; };
_Static_assert(sizeof tag == 7, "tag");
_Static_assert(sizeof table == 28, "table");
enum { kBraced = sizeof braced };

struct fam { char n; char d[]; };
// The string's terminator is stored too, so d[2] is readable, yet sizeof one leaves out the
// elements of d.
struct fam one = {2, "xy"};
struct fams { short n; int d[]; };
struct fams two = {3, {10, 20, 30}};
// Without inner braces, 40 and 50 still both go to d.
struct fams three = {4, 40, 50};
struct fams named = {.d = {60, 70}, .n = 2};
struct fam none = {5, {}};
int after = 77;

struct big { long a[16384]; };
struct odd { char c[301]; };
struct small { short s[5]; };

static unsigned long sum_bytes(const void *p, unsigned long n) {
  const unsigned char *b = (const unsigned char *)p;
  // The hash depends on each byte and its position, so one byte left uncleared changes the result.
  unsigned long s = 0;
  while (n--) s = s * 31 + *b++;
  return s;
}

static unsigned long clear_big(int k) {
  struct big b = {0};
  b.a[k] = k;
  // Reads the last element before writing it, so it ends as 3 only if the clearing reached the end
  // of the 64 KiB.
  b.a[16383] += 3;
  return sum_bytes(&b, sizeof b);
}

static unsigned long clear_odd(int k) {
  // Only the first byte is 1; the other 300 must be cleared, an odd size that whole words can't
  // cover.
  struct odd o = {{1}};
  o.c[k] = 9;
  return sum_bytes(&o, sizeof o);
}

static unsigned long clear_small(int k) {
  struct small s = {0};
  s.s[k] = 4;
  return sum_bytes(&s, sizeof s);
}

int main(void) {
  static const char local_tag[] = "local";
  char b[sizeof tag] = {0};
  char c[sizeof local_tag];
  unsigned i;
  b[1] = 5;
  for (i = 0; i < sizeof c; ++i) c[i] = (char)i;
  show("holder", sizeof(struct holder));
  show("b", sizeof b + b[0] + b[1]);
  show("c", sizeof c + c[5]);
  show("braced", kBraced);
  show("one", sizeof one + one.n);
  show("one d", (unsigned long)one.d[0] << 16 | (unsigned long)one.d[1] << 8 | one.d[2]);
  show("two", sizeof two + two.n);
  // Each element gets its own decimal digits: 10 + 2000 + 300000 = 302010.
  show("two d", two.d[0] + two.d[1] * 100 + two.d[2] * 10000);
  show("three d", three.d[0] + three.d[1] * 100);
  show("named d", named.n + named.d[0] * 100 + named.d[1] * 10000);
  show("none", sizeof none + none.n);
  show("after", after);
  show("big", clear_big(5));
  show("odd", clear_odd(300));
  show("small", clear_small(4));
  return 0;
}
