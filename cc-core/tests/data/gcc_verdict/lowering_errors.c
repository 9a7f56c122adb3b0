/* Each error at its operand, and lowering goes on after each. */
struct B { int f : 3; int g; };
struct S { int a; };
struct Undone;
int g(int x) {
  register int r = 1;
  struct B b;
  struct S s, t;
  int *p = &x;
  int i = 0;
  x + 1 = 2;
  p = &r;
  p = &b.f;
  i = x[2];
  s += t;
  s.a = t.a;
  t = (struct S)i;
  return i + sizeof (struct Undone) + *p;
}
