// exit: 0
// A 64-bit integer put together from a double's bytes, converted to double
// and back while other values are live: the high word, kept in memory for
// want of registers, must be read as an integer, not as a float. Returns
// 0 when the result is twice 1.0's bits (0x7fe0000000000000), e = 12 and
// tens = 1.
double m;
int o;

long long p(int *len, int *r, double s) {
  long long bits;
  int e, tens, cn;
  m = s;
  for (cn = 0; cn < 8; cn++) ((char *)&bits)[cn] = ((char *)&m)[cn];
  o = bits & 7;
  tens = o * 4096 + 1;
  {
    double j = bits;
    bits += (long long)j;
  }
  e = 0;
  for (;;) {
    int n = bits % 100000000;
    while (n) n /= e += 2;
    if (bits) break;
  }
  *r = tens;
  *len = e;
  return bits;
}

int main(void) {
  int len, dp;
  long long b = p(&len, &dp, 1.0);
  if ((unsigned long)(b >> 32) != 0x7fe00000ul || (unsigned long)b != 0) return 1;
  if (len != 12) return 2;
  if (dp != 1) return 3;
  return 0;
}
