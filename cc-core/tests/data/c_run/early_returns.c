// exit: 42
// Functions that return early before their main body needs the registers
// it saves: the saves move off the early paths, so each path must still
// leave the caller's registers and stack as it found them.
int calls;
int bump(int v) { calls++; return v + 1; }
// A guard on a pointer; the body is a loop that starts right after it.
int sum(const int *p, int n) {
  if (!p) return -1;
  int s = 0;
  for (int i = 0; i < n; i++) s += bump(p[i]) * (i + 1);
  return s;
}
// A chain of guards, each with its own early return.
int clamp_mix(int a, int b, int c) {
  if (a < 0) return 0;
  if (b < 0) return 1;
  if (c < 0) return 2;
  int x = bump(a), y = bump(b), z = bump(c);
  return x * y + z * (x - y);
}
// The early return hands back an argument unchanged.
int first_or_work(int a, int b) {
  if (a == 0) return b;
  int t = a;
  for (int i = 0; i < b; i++) t = bump(t) ^ i;
  return t + a;
}
// A loop whose header is the block after the guard: the saves run once.
unsigned spin(unsigned n, unsigned seed) {
  if (n == 0) return seed;
  do { seed = seed * 1103515245u + 12345u; seed ^= (unsigned)bump((int)(seed >> 16)); } while (--n);
  return seed;
}
int main(void) {
  int v[5] = {1, 2, 3, 4, 5};
  int r = 0;
  r += sum(0, 3) == -1;
  r += sum(v, 5) == 2 * 1 + 3 * 2 + 4 * 3 + 5 * 4 + 6 * 5;
  r += clamp_mix(-1, 2, 3) == 0;
  r += clamp_mix(1, -2, 3) == 1;
  r += clamp_mix(1, 2, -3) == 2;
  r += clamp_mix(4, 5, 6) == 5 * 6 + 7 * (5 - 6);
  r += first_or_work(0, 77) == 77;
  r += first_or_work(3, 4) == 14;
  r += spin(0, 9) == 9;
  r += spin(3, 9) != 9;
  return r * 4 + (calls == 5 + 3 + 0 + 4 + 3) * 2;
}
