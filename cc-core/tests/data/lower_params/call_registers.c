#pragma regcall(listed(d2, a1), nothing(void, void), both(d1, void, d0))
int listed(int a, char *b, int c);
int nothing(int a, int b);
int both(int a, int __reg("d6") b, int c);
int proto(int __reg("d3") a, short *b, char __reg("a2") c);
struct big { int v[4]; };
struct big wide(int __reg("d4") x);
int (*through)(int __reg("d5") a, int b);
int caller(int x, char *p, short *q) {
  struct big w = wide(x);
  return listed(x, p, 1) + nothing(x, 2) + both(x, 3, 4) + proto(x, q, 'c') + w.v[0] + through(x, 5);
}
