// exit: 42
// Shapes the first-phase frame rules rewrite: constant bytes stored into a
// local one by one (merged into word and long stores only where the
// address allows it), values spilled around calls and read back from their
// frame slots while a register still holds them, constants carried through
// slots, and copies worked on and copied back (also as index registers,
// with word multiplies and with the flags of the copy read afterwards).
// Every value is checked against what the same program computes when
// built by gcc.
struct odd {
  char pad;
  char b[7];
};

static volatile int vz;  // 0, read so that nothing folds away
static unsigned char dev[4] = {0x01, 0x00, 0x00, 0x00};

__attribute__((noinline)) unsigned long mix(const char *p, int n) {
  unsigned long s = 0;
  for (int i = 0; i < n; i++) s = s * 31 + (signed char)p[i];
  return s;
}

unsigned long even_bytes(int n) {
  char b[8];
  b[0] = 1;
  b[1] = 2;
  b[2] = 3;
  b[3] = 4;
  b[4] = 0;
  b[5] = 0x7f;
  b[6] = (char)0x80;
  b[7] = (char)0xff;
  return mix(b, n);
}

// The run starts at an odd address: a word store there would fault on
// the 68000.
unsigned long odd_bytes(int n) {
  struct odd o;
  o.pad = 9;
  o.b[0] = 5;
  o.b[1] = 6;
  o.b[2] = 7;
  o.b[3] = 8;
  o.b[4] = 0;
  o.b[5] = 1;
  o.b[6] = 2;
  return mix(&o.pad, n);
}

// A byte overwritten between the stores of a run.
unsigned long bytes_rewritten(int n) {
  char b[4];
  b[0] = 10;
  b[1] = 20;
  b[0] = 30;
  b[2] = 40;
  b[3] = 50;
  return mix(b, n);
}

__attribute__((noinline)) long twice(long v) { return v * 2 + vz; }

// More values live across calls than there are registers to keep them.
long across_calls(long a, long b, long c) {
  long d = a + b, e = b + c, f = a + c, g = a - b, h = b - c, i = c - a;
  long t = twice(d);
  t += twice(e) + d;
  t += twice(f) + e + d;
  t += twice(g) + f + e;
  t += twice(h) + g + f;
  t += twice(i) + h + g + a;
  return t + i + h + b + c;
}

// A pointer kept in a slot and read back after each call.
long pointer_slots(long *p, int n) {
  long s = 0;
  for (int k = 0; k < n; k++) {
    s += twice(p[k]);
    s += p[k + 1] - p[k];
  }
  return s;
}

// A constant stored once and read back after calls.
long constant_slot(int n) {
  long k = 77 + vz;
  long s = 0;
  for (int i = 0; i < n; i++) s += twice(i) + k;
  return s + k;
}

int update(int x, int y) {
  int t = x;
  t += y;
  t <<= 2;
  x = t;
  return x - 1;
}

int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};

// The copy is an index: it must not be renamed in the address.
int index_chain(int i, int steps) {
  while (steps-- > 0) {
    int t = i;
    t = table[t & 7];
    i = t;
  }
  return i;
}

unsigned short word_mul(unsigned short x, unsigned short y) {
  unsigned short t = x;
  t = (unsigned short)(t * y);
  x = t;
  return (unsigned short)(x + 1);
}

// The flags of a byte copy decide a branch.
int byte_flags(const unsigned char *p, int x) {
  int t = x;
  t = (t & ~0xff) | p[0];
  x = t;
  if (x == 0) return 1;
  return x;
}

// Bytes of a device register gathered into a long; the value decides.
long gathered(void) {
  volatile unsigned char *d = dev;
  unsigned long v = ((unsigned long)d[0] << 24) | ((unsigned long)d[1] << 16) | ((unsigned long)d[2] << 8) | d[3];
  if (v == 0) return -1;
  return (long)v;
}

int main(void) {
  int r = 0;
  if (even_bytes(8) != mix("\1\2\3\4\0\177\200\377", 8)) r |= 1;
  if (odd_bytes(8) != mix("\11\5\6\7\10\0\1\2", 8)) r |= 2;
  if (bytes_rewritten(4) != mix("\36\24\50\62", 4)) r |= 4;
  if (across_calls(5, 3, -2) != 61) r |= 8;
  long p[5] = {1, -2, 30, 4, 5};
  if (pointer_slots(p, 4) != 70) r |= 16;
  if (constant_slot(5) != 482) r |= 32;
  if (update(4, 5) != 35) r |= 64;
  if (index_chain(0, 5) != 1 || index_chain(2, 3) != 9) r |= 128;
  if (word_mul(300, 300) != (unsigned short)(90000 + 1)) r |= 256;
  unsigned char zero = 0, seven = 7;
  if (byte_flags(&zero, 0x100) != 0x100 || byte_flags(&zero, 0) != 1 || byte_flags(&seven, 0x200) != 0x207) r |= 512;
  if (gathered() != 0x01000000L) r |= 1024;
  return r == 0 ? 42 : (r & 0x7f) | 0x80;
}
