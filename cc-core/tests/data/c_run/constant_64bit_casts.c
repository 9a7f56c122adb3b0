// exit: 7
// 64-bit constants the optimiser leaves unfolded: truncations of a
// constant, and compare-and-branch on two constant (extended) operands.
typedef unsigned long long u64;
int f(int p) {
  long long a = 0, b = 0;
  unsigned char c;
  u64 k = 18446744073709551615ULL;
  c = (unsigned char)k;
  if (a >= b) c += 1;
  if ((u64)k < 5968932688005067576ULL) c += 2;
  return c + (int)(unsigned)k + p;
}
int main(void) { return f(8); }
