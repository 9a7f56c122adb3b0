/* Only a function or a pointer to one can be called. */
typedef int (*fp_t)(int);
struct S { fp_t f; int (*g)(void); } s;
int h(int x) { return x; }
fp_t tab[2] = { h, h };
int w[4];
int use(int c, long p) {
  int (*q)(int) = h;
  int k = (*q)(1) + q(2) + s.f(3) + s.g() + tab[c](4) + (c ? h : q)(5) + ((fp_t)p)(6) + (&h)(8);
  w[c] = 0(1);
  k += w(2);
  k += s.f(1)(2);
  k += (k + 1)(3);
  return k;
}
