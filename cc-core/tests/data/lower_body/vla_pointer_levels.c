int two_levels(int n, int (**pp)[n], int i, int j) {
  (*pp)[i][j] = 1;
  return pp[0][i][j] + (int)sizeof **pp + (int)sizeof *pp;
}
int pointer_array(int n, int k) {
  int (*a[3])[n];
  int (*b[k])[n];
  b[1] = a[2];
  return a[2][1][0] + (int)sizeof *a[1] + (int)sizeof a + (int)sizeof b + b[1][0][1];
}
int casts(int n, int m, void *buf) {
  ((int (*)[n])buf)[1][2] = 4;
  int x = ((int (*)[n][m])buf)[0][1][2];
  return x + (int)sizeof *(int (*)[n])buf + (int)sizeof(int (*)[n]) +
         (int)sizeof **(int (*)[n][m])buf;
}
int cast_arithmetic(int n, void *buf, int (*p)[n]) {
  int (*q)[n] = (int (*)[n])buf + 1;
  return (int)(q - (int (*)[n])buf) + (int)(p - (int (*)[n])buf);
}
int forms(int n, int c, int (*p)[n], int (*q)[n]) {
  int (*r)[n];
  int a[2][n];
  (c ? p : q)[1][1] = 2;
  (r = p)[0][1] = 3;
  (c, q)[1][0] = 4;
  (&a)[0][1][1] = 5;
  return (int)sizeof *(c ? p : q) + a[1][1];
}
int typedef_levels(int n, void *buf) {
  typedef int (*rowp)[n];
  rowp p = buf;
  rowp *pp = &p;
  ++*pp;
  return (*pp)[1][2] + ((rowp)buf)[1][2] + (int)sizeof *(rowp)buf;
}
int bounds_once(int n, void *buf) {
  return ((int (*)[n++])buf)[1][1] + n;
}
int parameter_array(int n, int (*a[3])[n]) {
  return a[1][2][3] + (int)sizeof *a[1];
}
int literals_and_selections(int n, void *buf) {
  return (int (*)[n]){buf}[1][2] + (int)sizeof *(int (*)[n]){buf} +
         _Generic(n, int: (int (*)[n])buf, default: 0)[1][0];
}
