// exit: 29
int g[10];
static int sum(int n) { int s = 0; for (int i = 0; i < n; i++) s += g[i] * i; return s; }
long long mul64(long long a, long long b) { return a * b / 3; }
int main(void) {
  for (int i = 0; i < 10; i++) g[i] = i;
  if (mul64(300000, 7) != 700000) return 1;
  return sum(10) & 255;
}
