/* Variable-length arrays: locals, parameters, sizeof, loops that leave
   their scope. */
static int fill(int n, int a[n]) {
  for (int i = 0; i < n; ++i) a[i] = i * i;
  return a[n - 1];
}

int matrix_trace(int rows, int cols, int m[rows][cols]) {
  int t = 0;
  for (int i = 0; i < rows && i < cols; ++i) t += m[i][i];
  return t;
}

int scratch(int n) {
  int total = 0;
  for (int round = 0; round < 3; ++round) {
    int buf[n + round];
    total += fill(n + round, buf);
    if (total > 1000) break;
  }
  return total + (int)sizeof(int[n]);
}

int main(void) {
  int n = 4;
  int grid[n][n];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) grid[i][j] = i + j;
  return matrix_trace(n, n, grid) + scratch(n);
}
