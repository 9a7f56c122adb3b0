// exit: 42
// Shapes the copy rules and the counted loops rewrite: memory copied
// through a register, values copied out, changed and copied back, masks
// merged, bytes zero-extended, negated copies, counters counted down to
// zero in loops that may close with dbf (some leave the counter live or
// test flags a later instruction set), and locals stored and never read.
struct pair { int a, b; short c; signed char d; };
struct pair src = {11, -7, 300, -5}, dst;
int zeros[40];
int sink;
unsigned char bytes[8] = {200, 1, 2, 3, 4, 5, 6, 7};

void copy_pair(struct pair *d, const struct pair *s) {
  d->a = s->a;
  d->b = s->b;
  d->c = s->c;
  d->d = s->d;
}
int clear_n(int n, int *p) {
  while (n != 0) {
    *p++ = 0;
    n--;
  }
  return n;
}
int fill_ten(int *p, int v) {
  for (int i = 10; i != 0; i--) *p++ = v;
  return p[-1];
}
// Copies until a zero word is copied; the counter only counts.
int copy_until_zero(int *d, const int *s) {
  int n = 100;
  do {
    n--;
  } while ((*d++ = *s++) != 0 && n);
  return n;
}
int update(int x, int y) {
  int t = x;
  t += y;
  x = t;
  return x * 3;
}
unsigned masks(unsigned x) { return (x & 0xff0f) & 0x00f3; }
unsigned byte_at(const unsigned char *p, int i) { return p[i] + p[i + 1]; }
short neg_store(short a, short *p) {
  short t = -a;
  *p = t;
  return 1;
}
int dead_local(int x) {
  volatile int keep = x;
  int unused[2];
  unused[0] = x;
  return keep + 1;
}
signed char add_flags(signed char *p) {
  *p += 100;
  if (*p < 0) return 1;
  return 2;
}
int count_calls(int n) {
  int s = 0;
  for (int i = 0; i < n; i++) s += byte_at(bytes, i & 3);
  return s;
}

int main(void) {
  int r = 0;
  copy_pair(&dst, &src);
  if (dst.a != 11 || dst.b != -7 || dst.c != 300 || dst.d != -5) r |= 1;
  if (clear_n(5, zeros) != 0) r |= 2;
  if (fill_ten(zeros, 9) != 9 || zeros[0] != 9 || zeros[10] != 0) r |= 4;
  int a[6] = {1, 2, 3, 0, 5, 6}, b[6] = {0};
  if (copy_until_zero(b, a) != 96 || b[2] != 3 || b[4] != 0) r |= 8;
  if (update(4, 5) != 27) r |= 16;
  if (masks(0xffff) != 3) r |= 32;
  if (byte_at(bytes, 0) != 201) r |= 64;
  short s = 0;
  if (neg_store(7, &s) != 1 || s != -7) r |= 128;
  if (dead_local(4) != 5) r |= 256;
  signed char c = 100;
  if (add_flags(&c) != 1) r |= 512;
  if (count_calls(6) != 201 + 3 + 5 + 7 + 201 + 3) r |= 1024;
  return r == 0 ? 42 : (r & 0x7f) | 0x80;
}
