void *malloc(unsigned long);
void free(void *);

static unsigned through_statement_expressions(int n, int m) {
  int (*p)[m] = malloc(n * sizeof *p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) p[i][j] = i * 10 + j;
  unsigned s = (unsigned)({ p; })[2][1];
  s = s * 31u + (unsigned)sizeof *({ p; });
  s = s * 31u + (unsigned)(({ p + 2; }) - p);
  s = s * 31u + (unsigned)(({ p; }) + 1)[0][2];
  s = s * 31u + (unsigned)({ 0, p; })[n - 1][m - 1];
  free(p);
  return s;
}

unsigned run_through_statement_expressions(void) { return through_statement_expressions(4, 3); }
unsigned run_wider(void) { return through_statement_expressions(5, 7); }
static unsigned declaring_statement_expressions(int n, int m) {
  int (*p)[m] = malloc(n * sizeof *p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) p[i][j] = i * 10 + j;
  unsigned s = (unsigned)({ int (*q)[m] = p + 1; q; })[2][1];
  s = s * 31u + (unsigned)sizeof *({ int (*q)[m + 1] = 0; q; });
  s = s * 31u + (unsigned)(({ int k = 2; p + k; }) - p);
  free(p);
  return s;
}

unsigned run_declaring_statement_expressions(void) { return declaring_statement_expressions(4, 3); }
