// exit: 42
// Flags read in a block that a branch on them enters, where the block's
// other instructions set them again; a 64-bit add whose carry crosses
// loads; word slots of one frame written and read back.
static volatile int one = 1, two = 2, three = 3;

__attribute__((noinline)) int g(int a, int b, int *p) {
  if (a == b) return 7;
  int lt = a < b;
  *p = 5;
  return lt;
}

__attribute__((noinline)) unsigned long long add64(const unsigned long long *a, const unsigned long long *b) {
  return *a + *b;
}

__attribute__((noinline)) int slots(int a, int b) {
  volatile short s[4];
  s[0] = a;
  s[1] = b;
  s[2] = s[0] + s[1];
  s[3] = s[2] - a;
  return s[3] * 2 + s[0];
}

int main(void) {
  int x = 0;
  if (g(one, two, &x) != 1 || x != 5) return 1;
  x = 0;
  if (g(two, one, &x) != 0 || x != 5) return 2;
  if (g(three, three, &x) != 7) return 3;
  unsigned long long a = 0xffffffffull, b = 1;
  if (add64(&a, &b) != 0x100000000ull) return 4;
  a = 0x00000001ffffffffull;
  b = 0x0000000200000001ull;
  if (add64(&a, &b) != 0x0000000400000000ull) return 5;
  if (slots(three, two) != 7) return 6;
  return 42;
}
