void *malloc(unsigned long);
void free(void *);

static int calls;
static int counted(int n) {
  ++calls;
  return n;
}

static unsigned sum_of(const int *v, int n) {
  unsigned s = 0;
  for (int i = 0; i < n; ++i) s = s * 31u + (unsigned)v[i];
  return s;
}

static unsigned two_levels(int n, int m) {
  int (*p)[m] = malloc(n * sizeof *p);
  int (**pp)[m] = &p;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) (*pp)[i][j] = i * 100 + j;
  pp[0][1][2] += 50;
  unsigned s = sum_of(&p[0][0], n * m) + (unsigned)pp[0][n - 1][m - 1];
  s += (unsigned)sizeof **pp + (unsigned)sizeof pp[0][1];
  ++*pp;   s += (unsigned)(*pp)[0][0] + (unsigned)(*pp - (int (*)[m])&p[-1][0]);
  free(p - 1);
  return s;
}

static unsigned three_levels(int k, int n, int m) {
  int (*q)[n][m] = malloc(k * sizeof *q);
  int (**qq)[n][m] = &q;
  int (***qqq)[n][m] = &qq;
  for (int a = 0; a < k; ++a)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) (**qqq)[a][i][j] = a * 1000 + i * 10 + j;
  unsigned s = sum_of(&q[0][0][0], k * n * m) + (unsigned)qq[0][k - 1][n - 1][1];
  s += (unsigned)sizeof ***qqq + (unsigned)sizeof (**qqq)[0][0];
  free(q);
  return s;
}

static unsigned parameter(int n, int (**pp)[n], int i, int j) {
  return (unsigned)(*pp)[i][j] + (unsigned)sizeof **pp;
}

static unsigned pointer_arrays(int k, int m) {
  int (*fixed[3])[m];
  int (*sized[k])[m];
  for (int r = 0; r < 3; ++r) fixed[r] = malloc(2 * sizeof *fixed[r]);
  for (int r = 0; r < k; ++r) sized[r] = fixed[r % 3];
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < m; ++j) fixed[r][i][j] = r * 100 + i * 10 + j;
  sized[k - 1][1][m - 1] = -7;
  unsigned s = 0;
  for (int r = 0; r < 3; ++r) s = s * 7u + sum_of(&fixed[r][0][0], 2 * m);
  s += (unsigned)sizeof *fixed[1] + (unsigned)sizeof *sized[1] + (unsigned)sizeof sized[0][0];
  s += (unsigned)sized[4][1][2];
  for (int r = 0; r < 3; ++r) free(fixed[r]);
  return s;
}

static unsigned casts(int n, int m) {
  void *buf = malloc(3 * n * m * sizeof(int));
  for (int i = 0; i < 3 * n; ++i)
    for (int j = 0; j < m; ++j) ((int (*)[m])buf)[i][j] = i * 16 + j;
  ((int (*)[n][m])buf)[2][n - 1][m - 1] = 999;
  unsigned s = sum_of(buf, 3 * n * m);
  s += (unsigned)((int (*)[n][m])buf)[1][0][1];
  s += (unsigned)sizeof *(int (*)[m])buf + (unsigned)sizeof **(int (*)[n][m])buf;
  int (*row)[m] = (int (*)[m])buf + 2;
  s += (unsigned)row[0][1];
  calls = 0;
  s += (unsigned)((int (*)[counted(m)])buf)[1][1] * 3u;
  s += (unsigned)sizeof *(int (*)[counted(m)])buf;
  s += (unsigned)calls * 1000u;
  free(buf);
  return s;
}

static unsigned typedefs_and_address(int n, int m) {
  typedef int (*rowp)[m];
  int a[n][m];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) (&a)[0][i][j] = i * 8 + j;
  rowp p = a;
  rowp *pp = &p;
  (*pp)[1][1] = 77;
  unsigned s = sum_of(&a[0][0], n * m) + (unsigned)((rowp)&a[0][0])[n - 1][0];
  s += (unsigned)sizeof **pp + (unsigned)sizeof *(rowp)a;
  return s;
}

static unsigned literals_and_selections(int n, int m) {
  int *flat = malloc(n * m * sizeof(int));
  for (int i = 0; i < n * m; ++i) flat[i] = i * 3;
  int (*rows[2])[m] = {(int (*)[m])flat, (int (*)[m])flat + 1};
  unsigned s = (unsigned)(int (*)[m]){(void *)flat}[1][2];
  s += (unsigned)(int (*[2])[m]){rows[1], rows[0]}[0][1][1] * 10u;
  s += (unsigned)sizeof *(int (*)[m]){(void *)flat} * 100u;
  s += (unsigned)_Generic(m, int: rows[1], default: 0)[0][m - 1] * 1000u;
  s += (unsigned)(n > 1 ? rows[0] : rows[1])[1][0] * 100000u;
  free(flat);
  return s;
}

unsigned run_two_levels(void) { return two_levels(4, 5); }
unsigned run_three_levels(void) { return three_levels(2, 3, 4); }
unsigned run_parameter(void) {
  int v[2][3] = {{1, 2, 3}, {4, 5, 6}};
  int (*p)[3] = v;
  int (**pp)[3] = &p;
  return parameter(3, pp, 1, 2);
}
unsigned run_pointer_arrays(void) { return pointer_arrays(5, 4); }
unsigned run_casts(void) { return casts(2, 3); }
unsigned run_typedefs_and_address(void) { return typedefs_and_address(3, 4); }
unsigned run_literals_and_selections(void) { return literals_and_selections(3, 4); }
