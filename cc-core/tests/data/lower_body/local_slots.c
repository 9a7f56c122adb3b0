struct Pair { int a, b; };
int captured(int n) {
  typedef int row[n];
  row r;
  r[0] = n;
  {
    row inner;
    inner[0] = r[0] + 1;
    return inner[0];
  }
}
int uncaptured(int n) {
  int plain = n;
  int vla[n];
  vla[0] = plain;
  return vla[0];
}
float promoted(a, b, s) float a; double b; short s; { return a + (float)b + s; }
int adjusted(int v[], int (*f)(int), int g(int), const int w[2], int m) {
  int x = m;
  return v[0] + f(x) + g(x) + w[1];
}
int by_value(struct Pair p, char c, struct Pair q) {
  int sum = p.a + q.b;
  return sum + c;
}
