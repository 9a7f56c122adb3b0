// exit: 0
// A tag defined inside an expression (a compound literal, sizeof) is in scope
// for the rest of its block, and hides an outer tag of the same name there;
// a labelled statement's expression counts as well.
struct Outer { char c; };
int from_literal(void) {
  struct T *p = &(struct T { int x; int y; }){3, 4};
  struct T b[2];
  b[0] = *p;
  b[1].x = p->y;
  return b[0].x + b[1].x;  // 7
}
int from_sizeof(void) {
  unsigned n = sizeof(struct U { short a; long b; });
  struct U u = {1, 2};
  return (int)(n == sizeof u) + u.a + (int)u.b;  // 4
}
int hides_outer(void) {
  int n;
  n = (int)sizeof(struct Outer { long wide[3]; });
  struct Outer o;
  o.wide[2] = 5;
  return (n == (int)sizeof o) + (int)o.wide[2];  // 6
}
int from_labelled(int k) {
  if (k) goto again;
again:
  k = (int)sizeof(struct L { short s[5]; });
  struct L l = {{1, 2, 3, 4, (short)k}};
  return l.s[4];  // 10
}
int main(void) {
  int bad = 0;
  if (from_literal() != 7) bad |= 1;
  if (from_sizeof() != 4) bad |= 2;
  if (hides_outer() != 6) bad |= 4;
  if (from_labelled(1) != 10) bad |= 16;
  {
    struct Outer o = {'x'};
    if (sizeof o != 1 || o.c != 'x') bad |= 8;
  }
  return bad;
}
