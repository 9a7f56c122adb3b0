int many(int a, int b, int c, int d, int e, int f, int g, int h, int i, int c) {
  int h = 1;
  typedef int a;
  {
    int b = 2;
    return b + h;
  }
}
int unnamed(int, int, int, int, int, int, int, int, int j) {
  int k = j;
  return k;
}
int fine(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
  int z = a + b + c + d + e + f + g + h + i;
  return z;
}
