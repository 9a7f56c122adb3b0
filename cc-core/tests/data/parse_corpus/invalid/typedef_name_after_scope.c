typedef int T;
int f(int x) {
  { int T = x; (void)T; }
  return T;
}
