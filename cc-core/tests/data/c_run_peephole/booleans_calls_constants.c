// exit: 42
// Shapes the closing peephole families rewrite: booleans from every
// comparison into char, int and long, a test repeated at a branch target,
// constants compared, added and masked through moveq, loop constants held in
// registers, runs of stores and loads merged into movem, a printf-like
// function with many calls, tail calls with and without saved registers,
// symbol addresses used once or a few times, and the mend cases: a load
// whose test must stay after a store, a search whose pointer is read after
// the loop.
#include <stdarg.h>

static volatile int vi;
static volatile long vl;
static long counter;
static long table[8];
static char line[64];
static int calls;

char lt_c(long a, long b) { return a < b; }
int le_i(long a, long b) { return a <= b; }
long gt_l(long a, long b) { return a > b; }
char ltu_c(unsigned long a, unsigned long b) { return a < b; }
int geu_i(unsigned long a, unsigned long b) { return a >= b; }
long eq_l(long a, long b) { return a == b; }
int ne_i(short a, short b) { return a != b; }
char ge_c(signed char a, signed char b) { return a >= b; }

int first_test(int *p, int a, int *q) {
  int v = *p;
  *q = a;
  if (v == 0) return 1;
  return v;
}

int cmp_small(long x) {
  if (x > 5) return 1;
  if (x < -3) return 2;
  return 3;
}

long add_wide(long x) { return x + 100; }
long sub_wide(long x) { return x - 50; }
unsigned masked(const unsigned long *p) { return (unsigned)(*p & 15); }

long loop_constants(const long *p, int n) {
  long s = 0;
  for (int i = 0; i < n; i++) {
    long v = p[i];
    if ((v & 255) == 200) s += 1000;
    s += v ^ 0x5a5a;
  }
  return s;
}

struct quad { long a, b, c, d; };
void store_quad(struct quad *q, long a, long b, long c, long d) {
  q->a = a;
  q->b = b;
  q->c = c;
  q->d = d;
}
long load_quad(const struct quad *q) { return q->a - q->b + q->c * 2 - q->d; }

int myprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int total = 0;
  for (const char *f = fmt; *f; f++)
    if (*f == '%') total += va_arg(ap, int);
  va_end(ap);
  calls++;
  return total;
}

int many_prints(int x) {
  int t = 0;
  t += myprintf("a %d\n", x);
  t += myprintf("b %d %d\n", x, 1000);
  t += myprintf("a %d\n", x + 1);
  t += myprintf("c %d\n", 70000);
  t += myprintf("a %d\n", x + 2);
  t += myprintf("d %d %d\n", x, -5);
  t += myprintf("a %d\n", x + 3);
  t += myprintf("e %d\n", 123456);
  t += myprintf("a %d\n", x + 4);
  for (int i = 0; i < 3; i++) t += myprintf("f %d\n", i);
  return t;
}

static int leaf(int a, int b) { return a * 3 + b; }
int tail_plain(int a) { return leaf(a, 4); }
int tail_saved(int a, int b) {
  int c = leaf(a, b);
  int d = leaf(b, a);
  return leaf(c, d);
}

void bump(void) { counter += 3; }
long table_sum(void) { return table[0] + table[1] + table[7]; }

char *find_char(char *p, char c) {
  while (*p != c) p++;
  return p;
}

int main(void) {
  vl = 3;
  if (lt_c(vl, 4) != 1 || lt_c(vl, 3) != 0) return 1;
  if (le_i(vl, 3) != 1 || le_i(vl, 2) != 0) return 2;
  if (gt_l(vl, 2) != 1 || gt_l(vl, 3) != 0) return 3;
  if (ltu_c(vl, 0xfffffff0ul) != 1 || ltu_c(0xfffffff0ul, vl) != 0) return 4;
  if (geu_i(vl, 3) != 1 || geu_i(vl, 4) != 0) return 5;
  if (eq_l(vl, 3) != 1 || eq_l(vl, -3) != 0) return 6;
  if (ne_i((short)vl, 3) != 0 || ne_i((short)vl, 4) != 1) return 7;
  if (ge_c((signed char)-vl, -3) != 1 || ge_c((signed char)-vl, -2) != 0) return 8;
  int five = 5, sink = 0;
  vi = 0;
  if (first_test(&five, vi, &sink) != 5 || sink != 0) return 9;
  five = 0;
  if (first_test(&five, 7, &sink) != 1 || sink != 7) return 10;
  vl = 6;
  if (cmp_small(vl) != 1 || cmp_small(vl - 10) != 2 || cmp_small(vl - 6) != 3) return 11;
  if (add_wide(vl) != 106 || sub_wide(vl) != -44) return 12;
  unsigned long m = 0x12345677;
  if (masked(&m) != 7) return 13;
  long data[20];
  for (vi = 0; vi < 20; vi++) data[vi] = vi * 37 + (vi == 5 ? 200 - 185 - 37 * 5 + 185 : 0);
  long want = 0;
  for (vi = 0; vi < 20; vi++) {
    if ((data[vi] & 255) == 200) want += 1000;
    want += data[vi] ^ 0x5a5a;
  }
  if (loop_constants(data, 20) != want || loop_constants(data, 0) != 0) return 14;
  struct quad q;
  store_quad(&q, 1, 2, 3, 4);
  if (q.a != 1 || q.b != 2 || q.c != 3 || q.d != 4 || load_quad(&q) != 1 - 2 + 6 - 4) return 15;
  vi = 10;
  int t = many_prints(vi);
  if (calls != 12 || t != 10 + 10 + 1000 + 11 + 70000 + 12 + 10 - 5 + 13 + 123456 + 14 + 0 + 1 + 2) return 16;
  if (tail_plain(vi) != 34 || tail_saved(1, 2) != leaf(leaf(1, 2), leaf(2, 1))) return 17;
  counter = 1;
  bump();
  bump();
  if (counter != 7) return 18;
  table[0] = 5, table[1] = 6, table[7] = 7;
  if (table_sum() != 18) return 19;
  for (vi = 0; vi < 10; vi++) line[vi] = (char)('a' + vi);
  if (find_char(line, 'e') != line + 4) return 20;
  return 42;
}
