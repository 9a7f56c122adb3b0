void f(int n) {
  typedef int row[n];
  typedef int (*rows)[n + 1];
  typedef int grid[n][2][n * 2];
  typedef int fixed[3];
  row r;
}
