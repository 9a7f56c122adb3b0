// exit: 0
// Aggregates of one to four bytes passed and returned by value, and read
// by va_arg: a 3-byte one that sits at an odd address (the second element
// of an array), and a 2-byte one of chars behind a char, are copied whole
// and without a word access at an odd address.
#include <stdarg.h>

struct tiny { char c, d, e; };
struct pair { char a, b; };
struct holder { char pad; struct pair p; struct tiny t; };

int take(int n, struct tiny x, struct tiny y, struct tiny z, long l) {
  return n + x.c + y.d + z.e + (int)l;
}

int take_pair(struct pair p, struct tiny t) { return p.a * 100 + p.b * 10 + t.e; }

int sum_va(int n, ...) {
  va_list ap;
  int s = 0;
  va_start(ap, n);
  for (int i = 0; i < n; i++) {
    struct tiny t = va_arg(ap, struct tiny);
    s += t.c * 100 + t.d * 10 + t.e;
  }
  s += (int)va_arg(ap, long);
  va_end(ap);
  return s;
}

struct tiny pick(struct tiny *v, int i) { return v[i]; }

int main(void) {
  struct tiny v[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  struct holder h = {9, {1, 2}, {3, 4, 5}};
  if (take(1, v[0], v[1], v[2], 100) != 1 + 1 + 5 + 9 + 100) return 1;
  if (take_pair(h.p, h.t) != 125) return 2;
  if (sum_va(3, v[0], v[1], v[2], 1000L) != 123 + 456 + 789 + 1000) return 3;
  struct tiny t = pick(v, 1);
  if (t.c != 4 || t.d != 5 || t.e != 6) return 4;
  t = pick(v, 2);
  if (t.c != 7 || t.e != 9) return 5;
  return 0;
}
