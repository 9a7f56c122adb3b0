int sum(int n) {
  int a[n];
  int s = 0;
  for (int i = 0; i < n; i++) a[i] = i;
  for (int i = 0; i < n; i++) s += a[i];
  return s + sizeof a;
}
int matrix(int n, int m) {
  int a[n][m];
  a[1][2] = 5;
  return sizeof a + sizeof a[0] + a[1][2];
}
char bytes(int n) {
  char b[n];
  b[0] = 1;
  return b[0];
}
int loop_scope(int n) {
  int t = 0;
  while (n > 0) {
    int v[n];
    v[0] = n;
    t += v[0];
    if (t > 100) break;
    if (t > 50) continue;
    n--;
  }
  return t;
}
int nested_scopes(int n) {
  int a[n];
  {
    char b[n];
    b[0] = 2;
    if (n > 3) goto out;
    a[0] = b[0];
  }
out:
  return a[0];
}
int constant_bounds(void) {
  enum { K = 4 };
  int c[K * 2];
  return sizeof c;
}
int dead(int n) {
  return 0;
  {
    int a[n];
  L:
    a[0] = 1;
    if (n--) goto L;
  }
}
