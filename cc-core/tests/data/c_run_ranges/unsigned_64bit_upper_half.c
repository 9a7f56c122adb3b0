// exit: 3
// An unsigned 64-bit value with the top bit set on the else edge of x < 10.
int main(void) {
  volatile unsigned long long vx = ~0ULL;
  unsigned long long x = vx;
  if (x < 10) return 1;
  if (x <= 0x7fffffffffffffffULL) return 2;
  return 3;
}
