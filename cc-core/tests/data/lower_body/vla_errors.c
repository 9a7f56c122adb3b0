void f(int n) {
  goto inside;
  {
    int a[n];
  inside:
    a[0] = 1;
  }
}
void g(int n) {
  static int s[n];
  int z[n] = {0};
}
