int loops(int n) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    if (i == 3) continue;
    if (i > 10) break;
    s += i;
  }
  while (n > 0) n--;
  do { s++; } while (s < 5);
  return s;
}
int labels(int x) {
again:
  if (x < 0) goto done;
  x--;
  goto again;
done:
  return x;
  x++;
}
void nothing(void) { { } ; }
int scopes(int x) { { int x = 2; x++; } return x; }
int noreturn_value(int x) { if (x) return 1; }
