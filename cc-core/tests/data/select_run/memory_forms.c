/* Indexed addresses, merged byte stores, read-modify-write and bit-field
   shapes, with their results written out. No multiplication or division,
   so no arithmetic helper routine is linked. */
#ifdef __linux__
#define CDECL
#else
#define CDECL __cdecl
#endif
extern void CDECL rig_write_c(const void *p, long n);

static void put_hex(unsigned long v) {
  char b[9];
  for (int i = 7; i >= 0; --i) {
    b[i] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  }
  b[8] = '\n';
  rig_write_c(b, 9);
}

static unsigned long sum;
static void out(unsigned long v) {
  sum = (sum << 5) - sum + v;
  put_hex(v);
}

int table[40000];
short words[40000];
unsigned char bytes[16];
unsigned long counter;
unsigned char flags;
unsigned short half;
volatile int zero;

int __attribute__((noinline)) at(int *a, int i) { return a[i]; }
int __attribute__((noinline)) at_offset(int *a, int i) { return a[i + 3]; }
int __attribute__((noinline)) at_scaled(int *a, int i) { return a[i * 2]; }
int __attribute__((noinline)) at_short(short *a, short i) { return a[i]; }
void __attribute__((noinline)) bump(int *a, int i, int x) { a[i] += x; }

void __attribute__((noinline)) be32(unsigned char *p, unsigned long x) {
  p[0] = x >> 24;
  p[1] = x >> 16;
  p[2] = x >> 8;
  p[3] = x;
}
unsigned long __attribute__((noinline)) read_be32(const unsigned char *p) {
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}
void __attribute__((noinline)) init(unsigned char *p) {
  p[0] = 0x12;
  p[1] = 0x34;
  p[2] = 0x56;
  p[3] = 0x78;
}

void __attribute__((noinline)) rmw(void) {
  counter += 5;
  flags |= 0x10;
  flags &= 0x7f;
  half ^= 0x8000;
  counter = -counter;
}
int __attribute__((noinline)) count_down(unsigned char *p) {
  int n = 0;
  while (--*p != 0) ++n;
  return n;
}

unsigned long __attribute__((noinline)) fields(unsigned long x, unsigned long v) {
  unsigned long a = (x >> 8) & 0xff;
  unsigned long b = (x & 0xff000000) >> 24;
  long c = ((long)x << 8) >> 24;
  unsigned long d = (x & 0xffff00ff) | ((v & 0xff) << 8);
  unsigned long e = x | 0xf0;
  unsigned long f = x & 0xffff00ff;
  unsigned long g = x ^ 0xc0000000;
  return a + (b << 1) + ((unsigned long)c << 2) + (d << 3) + (e << 4) + (f << 5) + (g << 6);
}
void __attribute__((noinline)) insert_in_place(unsigned long *p, unsigned long v) {
  p[0] = (p[0] & 0xffff00ff) | ((v & 0xff) << 8);
}

static const char text[] = "xABCDEFGH";

unsigned char gbuf[12];
void __attribute__((noinline)) put_global(unsigned long x) {
  gbuf[0] = x >> 24;
  gbuf[1] = x >> 16;
  gbuf[2] = x >> 8;
  gbuf[3] = x;
  gbuf[5] = x >> 24;
  gbuf[6] = x >> 16;
  gbuf[7] = x >> 8;
  gbuf[8] = x;
}
void __attribute__((noinline)) fill_global(void) {
  gbuf[8] = 1;
  gbuf[9] = 2;
  gbuf[10] = 3;
  gbuf[11] = 4;
}
unsigned long __attribute__((noinline)) literal_word(void) {
  const unsigned char *s = (const unsigned char *)"zWXYZ";
  return (unsigned long)s[0] << 24 | (unsigned long)s[1] << 16 | (unsigned long)s[2] << 8 | s[3];
}

int main(void) {
  for (int i = 0; i < 40000; ++i) {
    table[i] = i + i + i + zero;
    words[i] = (short)(i - 20000);
  }
  out(at(table, 7));
  out(at(table, 39999));
  out(at_offset(table, 100));
  out(at_scaled(table, 19999));
  out(at_short(words, 20000));
  out(at_short(words + 20000, -19999));
  out(at_short(words, 32000 + zero));
  bump(table, 123, 1000);
  out(table[123]);
  be32(bytes, 0xdeadbeef);
  be32(bytes + 5, 0x01020304);
  for (int i = 0; i < 10; ++i) out(bytes[i]);
  out(read_be32(bytes));
  out(read_be32(bytes + 5));
  out(read_be32((const unsigned char *)text + 1));
  init(bytes + 8);
  out(read_be32(bytes + 8));
  put_global(0xcafef00d);
  fill_global();
  for (int i = 0; i < 12; ++i) out(gbuf[i]);
  out(literal_word());
  rmw();
  out(counter);
  out(flags);
  out(half);
  unsigned char c = 9;
  out(count_down(&c));
  out(c);
  out(fields(0x89abcdef, 0x1234));
  out(fields(0x00ff8001, 0xfe));
  unsigned long w = 0x11223344;
  insert_in_place(&w, 0xab);
  out(w);
  put_hex(sum);
  return (int)(sum & 0x7f);
}
