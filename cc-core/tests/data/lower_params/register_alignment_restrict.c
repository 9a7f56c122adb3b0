#pragma regcall(fast(d2, a1), gap(D0, void, A1))
int fast(int a, char *b, int c) { return a + *b + c; }
int gap(int a, int b, int *c) { return a + b + *c; }
int reg(int __reg("d3") a, short *b) { return a + *b; }
long copy(int *restrict dst, const long *src, int n, char c[restrict], int (*rows)[4]) {
  return *dst + *src + n + c[0] + rows[0][0];
}
struct pair { int x, y; };
int aggregates(struct pair p, struct pair *q, void *v, char (*s)[3]) {
  return p.x + q->y + (v != 0) + (*s)[1];
}
int unnamed(int, double *d) { return (int)*d; }
