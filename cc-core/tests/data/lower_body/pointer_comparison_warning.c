int cmp(int *p, long *q, void *v, char a[4], const int *c) {
  int n = 0;
  n += p == q;
  n += p < (int *)q;
  n += q >= p;
  n += p == 0;
  n += p == v;
  n += p != c;
  n += a == (char *)v;
  n += a > (unsigned char *)v;
  return n;
}
