void square(int n, int a[n][n]) {
  a[n - 1][n - 1] = 1;
}
void rows(int n, double (*p)[n]) {
  p[1][0] = 2.0;
  p++;
  (*p)[1] = 3.0;
}
int corner(int n, int m, int a[n][m]) {
  return a[n - 1][m - 1];
}
int proto(int n, int a[*][*]);
int with_static(int n, int a[static n]) {
  return a[n - 1];
}
int once(int n, int a[n++][n++]) {
  return n + (int)sizeof a + (int)sizeof *a + (int)sizeof a[0][0];
}
int call_proto(int n, int a[n][n]) {
  return proto(n, a);
}
