void f(int n) {
  typedef int row[n];
  row a = {0};
  static row b;
}
void g(int n) {
  goto inside;
  {
    typedef char buf[n];
  inside:
    n = 1;
  }
}
int h(int n) {
  typedef int row[n];
  goto past;
  row r;
past:
  r[0] = 1;
  return r[0];
}
