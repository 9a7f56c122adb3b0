// exit: 42
// Shapes the late peephole rewrites: one-bit tests and updates on memory
// and registers (volatile ones among them), booleans added as 0 or 1, the
// carry of a doubled value, tests of a value just computed, and pointers
// stepped down before each access.
volatile unsigned char port[4] = {0x81, 0, 0, 0};
volatile unsigned short status = 0x8001;
unsigned long flags_word = 0x00000100;
unsigned short halves[2] = {0x8000, 0x0001};
int five = 5, sink;

int test_after_store(int *p, int a, int *q) {
  int v = *p;
  *q = a;
  if (v == 0) return 1;
  return v;
}
int bit8(const unsigned long *p) { return (*p & 0x100) ? 3 : 4; }
int bit15(const unsigned short *p) { return (*p & 0x8000) != 0; }
int bit0_byte(const volatile unsigned char *p) { return (*p & 1) ? 7 : 8; }
int reg_bit(unsigned x) { return (x & 0x400) ? 1 : 0; }
void set4(unsigned long *p) { *p |= 0x10; }
void clear3(unsigned char *p) { *p &= ~8; }
void flip9(unsigned short *p) { *p ^= 0x200; }
unsigned clear_low(unsigned x) { return x & ~1u; }
unsigned flip_top(unsigned x) { return x ^ 0x80000000u; }
void vol_set(void) { port[1] |= 0x40; }
void vol_clear(void) { status &= ~0x8000; }
// A count of the equal pairs, each comparison added as 0 or 1.
int count_equal(const int *a, const int *b, int n) {
  int c = 0;
  for (int i = 0; i < n; i++) c += a[i] == b[i];
  return c;
}
// The top bit of a value through a doubling carry.
unsigned top_bit(unsigned x) { return x >> 31; }
// Counters tested right after their step.
int count_down(int n) {
  int s = 0;
  while (--n >= 0) s += n;
  return s;
}
int steps_to_zero(int n, int *p) {
  int k = 0;
  do {
    p[k & 3] = n;
    k++;
  } while (--n != 0);
  return k;
}
// Pointers stepped down before each access: copies and sums backwards.
void copy_back_long(long *d, const long *s, int n) {
  d += n;
  s += n;
  while (n-- > 0) *--d = *--s;
}
void copy_back_short(short *d, const short *s, int n) {
  d += n;
  s += n;
  while (n-- > 0) *--d = *--s;
}
int sum_back_bytes(const signed char *p, int n) {
  int s = 0;
  p += n;
  while (n-- > 0) s += *--p;
  return s;
}
int masked_all(int x) { return (short)(x & 0xffff) == 0 ? 1 : 2; }

int main(void) {
  long la[5] = {1, 2, 3, 4, 5}, lb[5];
  short sa[3] = {-1, 2, -3}, sb[3];
  signed char cb[4] = {1, -2, 3, -4};
  int a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 0, 3, 0, 5};
  unsigned long w = 0;
  unsigned char c = 0xff;
  unsigned short h = 0;
  if (test_after_store(&five, 0, &sink) != 5 || sink != 0) return 1;
  if (bit8(&flags_word) != 3 || bit8(&w) != 4) return 2;
  if (bit15(&halves[0]) != 1 || bit15(&halves[1]) != 0) return 3;
  if (bit0_byte(&port[0]) != 7 || bit0_byte(&port[2]) != 8) return 4;
  if (reg_bit(0x400) != 1 || reg_bit(0x3ff) != 0) return 5;
  set4(&w);
  if (w != 0x10) return 6;
  clear3(&c);
  if (c != 0xf7) return 7;
  flip9(&h);
  flip9(&halves[1]);
  if (h != 0x200 || halves[1] != 0x201) return 8;
  if (clear_low(7) != 6 || flip_top(1) != 0x80000001u) return 9;
  vol_set();
  vol_clear();
  if (port[1] != 0x40 || status != 1) return 10;
  if (count_equal(a, b, 5) != 3) return 11;
  if (top_bit(0x80000000u) != 1 || top_bit(0x7fffffffu) != 0) return 12;
  if (count_down(4) != 6 || count_down(0) != 0) return 13;
  if (steps_to_zero(3, a) != 3 || a[0] != 3 || a[2] != 1) return 14;
  copy_back_long(lb, la, 5);
  if (lb[0] != 1 || lb[4] != 5) return 15;
  copy_back_short(sb, sa, 3);
  if (sb[0] != -1 || sb[2] != -3) return 16;
  if (sum_back_bytes(cb, 4) != -2) return 17;
  if (masked_all(0x10000) != 1 || masked_all(3) != 2) return 18;
  return 42;
}
