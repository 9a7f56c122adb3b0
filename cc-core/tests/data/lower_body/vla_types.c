void *malloc(unsigned long);
int typedefs(int n) {
  typedef int row[n];
  n = n + 1;
  row r;
  row grid[3];
  r[0] = 1;
  grid[2][1] = 2;
  return (int)sizeof(row) + (int)sizeof r + (int)sizeof grid + r[0] + grid[2][1];
}
int pointers(int n, int m) {
  int (*p)[m] = malloc(n * m * sizeof(int));
  int (*q)[m] = p + 1;
  p[1][2] = 7;
  q -= 1;
  return (int)sizeof *p + (int)sizeof p + (int)(q - p) + q[1][2];
}
int sizeof_effects(int n) {
  int a[n][n];
  int i = 0;
  int s = (int)sizeof a[i++];
  s += (int)sizeof(a[0][i++]);
  return s + i;
}
int nested(int n, int m) {
  typedef int row[m];
  typedef row mat[n];
  typedef row *rowp;
  mat x;
  rowp p = x;
  p[1][1] = 4;
  return (int)sizeof(mat) + p[1][1];
}
int hidden(int n) {
  int a[n];
  a[0] = 1;
  {
    int a = 5;
    return (int)sizeof a + a;
  }
}
int pointer_array(int n, int (*p)[n]) {
  int (*a[3])[n];
  a[0] = p;
  return (int)sizeof a + (*a[0])[1] + 1[p][1];
}
int cast_bounds(int n, int m, void *q) {
  int *r = (int *)(int (*)[n])q;
  int a[m];
  return (int)sizeof a + *r;
}
