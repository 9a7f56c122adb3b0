int twice(int a, int a) { return a; }
int body(int a, int b) {
  int a = 1;
  {
    int b = 2;
    return a + b;
  }
}
int kinds(int n) {
  typedef int n;
  return 0;
}
