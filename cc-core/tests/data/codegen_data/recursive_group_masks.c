// options O2
// A recursive group compiled callees first: third comes first and sees
// first's mask before first is compiled (the return register alone), so it
// keeps k in d1 across the call. first turns out to write d1: third is
// compiled again and keeps k in a saved register.
int first(int x);
int second(int x);
int third(int x);

__attribute__((noinline)) int first(int x) {
  if (x <= 0) return 0;
  int s = second(x - 1);
  return s * 3 + x * 7;
}

__attribute__((noinline)) int second(int x) { return x > 0 ? third(x - 1) : x; }

__attribute__((noinline)) int third(int x) {
  int k = x * 5 + 3;
  return first(x - 1) ^ k;
}
