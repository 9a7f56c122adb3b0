/* Loops: for, while, do-while, nested break and continue, comma
   expressions, early returns. */
unsigned collatz(unsigned n) {
  unsigned steps = 0;
  while (n != 1) {
    n = (n & 1) ? 3 * n + 1 : n / 2;
    ++steps;
  }
  return steps;
}

int primes_below(int limit) {
  int count = 0;
  for (int n = 2; n < limit; ++n) {
    int d;
    for (d = 2; d * d <= n; ++d)
      if (n % d == 0) break;
    if (d * d <= n) continue;
    ++count;
  }
  return count;
}

int digits(long v) {
  int n = 0;
  do {
    ++n;
    v /= 10;
  } while (v);
  return n;
}

int main(void) {
  int i, j, s = 0;
  for (i = 0, j = 10; i < j; ++i, --j) s += i * j;
  return (int)collatz(27) + primes_below(100) + digits(-12345) + s;
}
