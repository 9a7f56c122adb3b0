/* Variably modified types reached through more than one pointer, through
   arrays of pointers and through casts: a matrix transposed through
   int (**)[n], rows gathered in arrays of pointers to VLAs, views of one
   buffer through casts to pointers to VLAs, and sizeof of each form. */
#include <stdlib.h>

static int evaluated;
static int bound(int n) {
  ++evaluated;
  return n;
}

static void transpose(int n, int (**src)[n], int (**dst)[n]) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) (*dst)[j][i] = src[0][i][j];
}

static int square(int n) {
  int (*a)[n] = malloc(n * sizeof *a);
  int (*b)[n] = malloc(n * sizeof *b);
  if (!a || !b) return -1;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = i * n + j;
  transpose(n, &a, &b);
  int t = b[1][0] - a[0][1] + (int)(sizeof **&a / sizeof(int));
  free(a);
  free(b);
  return t;
}

static int gathered(int k, int m) {
  int (*rows[k])[m];
  int (*pair[2])[m];
  int grid[2 * k][m];
  for (int r = 0; r < k; ++r) rows[r] = &grid[2 * r];
  pair[0] = rows[k - 1];
  pair[1] = rows[0] + 1;
  for (int r = 0; r < 2 * k; ++r)
    for (int c = 0; c < m; ++c) grid[r][c] = r - c;
  int t = 0;
  for (int r = 0; r < k; ++r) t += rows[r][1][m - 1];
  t += pair[0][0][1] * pair[1][0][2];
  return t + (int)(sizeof *rows[0] + sizeof *pair[1] + sizeof rows / sizeof *rows);
}

static int views(int n, int m) {
  int *flat = malloc(2 * n * m * sizeof *flat);
  if (!flat) return -1;
  for (int i = 0; i < 2 * n * m; ++i) flat[i] = i;
  int t = ((int (*)[m])flat)[n][1] + ((int (*)[n][m])flat)[1][n - 1][m - 1];
  int (*second)[m] = (int (*)[m])flat + n;
  t += second[0][0] + (int)(sizeof *(int (*)[n][m])flat / sizeof(int));
  evaluated = 0;
  t += ((int (*)[bound(m)])flat)[1][0] + evaluated;
  free(flat);
  return t;
}

int main(void) {
  return square(4) + gathered(3, 4) + views(2, 3);
}
