/* Variably modified types beyond plain VLA objects: typedefs that capture
   their bounds, pointers to VLAs and their arithmetic, sizeof that
   evaluates its operand only for a VLA type, and computed gotos out of a
   VLA scope. */
#include <stdlib.h>

static int bumps;
static int bump(int n) {
  ++bumps;
  return n;
}

static int captured(int n) {
  typedef int row[bump(n)];
  n += 10; /* the typedef keeps the size it had */
  row r;
  row grid[2];
  for (int i = 0; i < (int)(sizeof r / sizeof r[0]); ++i) r[i] = i;
  grid[1][0] = r[1];
  return (int)(sizeof(row) + sizeof grid) + grid[1][0];
}

static int rows(int n, int m, int (*p)[m]) {
  int t = 0;
  for (int (*q)[m] = p; q < p + n; ++q) t += (*q)[m - 1];
  return t + (int)(sizeof *p / sizeof(int));
}

static int matrix(int n, int m) {
  int (*p)[m] = malloc(n * sizeof *p);
  if (!p) return -1;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) p[i][j] = i * m + j;
  int t = rows(n, m, p);
  free(p);
  return t;
}

static int effects(int n) {
  int a[n][n + 1];
  int i = 0;
  int s = (int)sizeof a[i++]; /* a VLA: evaluated */
  s += (int)sizeof a[0][i++]; /* an int: not evaluated */
  return s + i;
}

static int dispatch(int n, int k) {
  void *next = &&top;
  int t = 0;
top:
  if (t >= k) return t;
  {
    char buf[n + t];
    buf[0] = (char)t;
    t += 1 + buf[0] % 2;
    goto *next;
  }
}

int main(void) {
  return captured(3) + matrix(3, 4) + effects(2) + dispatch(5, 6) + bumps;
}
