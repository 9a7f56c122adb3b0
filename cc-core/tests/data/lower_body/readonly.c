struct P { const int id; int v; };
const int limit = 3;
int *const fixed = 0;
typedef const int CI;
void f(const int *p, struct P *s, const struct P *cs, int *q, const int c) {
  const int k = 1;
  const int a[2] = {1, 2};
  const struct P w = {1, 2};
  CI t = 0;
  k = 2;
  limit = 4;
  *p = 5;
  p[1] = 6;
  s->id = 7;
  cs->v = 8;
  k++;
  --*p;
  s->id += 1;
  a[0] = 3;
  w.v = 4;
  t = 1;
  c = 2;
  *fixed++ = 1;
  s->v = 9;
  *q = 10;
  p = q;
  *fixed = 11;
}
