// Loops in the shapes the 680x0 runs fastest, and their near misses: copy
// and fill loops over char, short, long and struct elements with one and
// several accesses per step, pointer walks up and down (*--p), loops
// bounded by an end pointer, counters from 0 and from constants with <
// tests and steps 1, 2 and 4, unsigned char and unsigned short counters
// near their limits, counters read after their loop, and loops whose exit
// is inside the body.
// levels: -O1 | -O3 | -O2 -Os
// variants: --flags ptr_loop_dbra=on
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static volatile int seed = 3;

struct rec {
  short a;
  long b;
  char c;
};

unsigned char cb[300], cb2[300];
short sb[300], sb2[300];
long lb[300], lb2[300];
struct rec rb[20], rb2[20];

static unsigned long mix(unsigned long h, unsigned long v) { return h * 31u + v; }

NOINLINE static void prepare(int k) {
  for (int i = 0; i < 300; i++) {
    cb[i] = (unsigned char)(i * 7 + k);
    sb[i] = (short)(i * 1234 - 20000 + k);
    lb[i] = i * 100003L + 7 + k;
    cb2[i] = 0;
    sb2[i] = 0;
    lb2[i] = 0;
  }
  for (int i = 0; i < 20; i++) {
    rb[i].a = (short)(i * 3 + k);
    rb[i].b = i * 77777L;
    rb[i].c = (char)(i + 'a');
  }
}

NOINLINE static unsigned long digest(void) {
  unsigned long h = 0;
  for (int i = 0; i < 300; i++) h = mix(mix(mix(h, cb2[i]), (unsigned short)sb2[i]), (unsigned long)lb2[i]);
  for (int i = 0; i < 20; i++) h = mix(mix(mix(h, (unsigned short)rb2[i].a), (unsigned long)rb2[i].b), rb2[i].c);
  return h;
}

// Counters from 0 and from constants, one element per step.
NOINLINE static void copy_bytes(unsigned char *d, const unsigned char *s) {
  for (int i = 0; i < 257; i++) d[i] = s[i];
}
NOINLINE static void copy_shorts_from(short *d, const short *s) {
  for (int i = 5; i < 200; i += 2) d[i] = s[i];
}
NOINLINE static void fill_longs_step4(long *d, long v) {
  for (int i = 3; i < 290; i += 4) d[i] = v;
}
NOINLINE static void copy_structs(struct rec *d, const struct rec *s, int n) {
  for (int i = 0; i < n; i++) d[i] = s[i];
}

// Several accesses per step.
NOINLINE static void copy_two_words(short *d, const short *s, unsigned short n) {
  while (n--) {
    d[0] = s[0];
    d[1] = s[1];
    d += 2;
    s += 2;
  }
}
NOINLINE static void fill_four_bytes(unsigned char *d, int n) {
  for (int i = 0; i < n; i++) {
    d[0] = 1;
    d[1] = 2;
    d[2] = 3;
    d[3] = 4;
    d += 4;
  }
}
NOINLINE static void copy_three_longs(long *d, const long *s, int n) {
  for (; n > 0; n--) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d += 3;
    s += 3;
  }
}

// Pointer walks: up, down with *--p, bounded by an end pointer.
NOINLINE static void copy_down(long *d, const long *s, int n) {
  d += n;
  s += n;
  while (n-- > 0) *--d = *--s;
}
NOINLINE static void fill_to_end(short *p, unsigned short n, short v) {
  short *e = p + n;
  while (p != e) *p++ = v;
}
NOINLINE static void copy_to_end(unsigned char *d, const unsigned char *s, unsigned char n) {
  const unsigned char *e = s + n;
  while (s != e) *d++ = *s++;
}
NOINLINE static void copy_const_end(long *d, const long *s) {
  const long *e = s + 280;
  while (s != e) *d++ = *s++;
}
NOINLINE static unsigned long sum_to_end(const long *p, int n) {
  const long *e = p + n;
  unsigned long t = 0;
  while (p != e) t += (unsigned long)*p++;
  return t;
}

// Narrow counters near their limits.
NOINLINE static unsigned long uchar_counter(unsigned char lim) {
  unsigned long t = 0;
  for (unsigned char i = 0; i < lim; i++) t += cb[i];
  return t;
}
NOINLINE static unsigned long ushort_counter(unsigned short lim, const unsigned char *p) {
  unsigned long t = 0;
  for (unsigned short i = 0; i < lim; i++) t += p[i % 300];
  return t;
}
NOINLINE static unsigned long uchar_from(unsigned char start) {
  unsigned long t = 0;
  unsigned char i;
  for (i = start; i < 255; i++) t += i;
  return t + i;
}
NOINLINE static int count_only(int n) {
  int k = 0;
  for (int i = 0; i < 100; i++) k += n;
  return k;
}

// Counters read after their loop, and exits inside the body.
NOINLINE static int read_after(const long *p, int n) {
  int i;
  for (i = 0; i < n; i++)
    if (p[i] < 0) break;
  return i;
}
NOINLINE static int find_byte(const unsigned char *p, unsigned char v, int n) {
  const unsigned char *s = p;
  const unsigned char *e = p + n;
  while (p != e) {
    if (*p == v) return (int)(p - s);
    p++;
  }
  return -1;
}
NOINLINE static unsigned long step_two_down(void) {
  unsigned long t = 0;
  for (int x = 100; x != 0; x -= 4) t += (unsigned long)x;
  return t;
}
NOINLINE static unsigned long stop_inside(const short *p, unsigned short n) {
  unsigned long t = 0;
  const short *e = p + n;
  while (p != e) {
    if (*p == 77) break;
    t += (unsigned short)*p++;
  }
  return t;
}

int main(void) {
  int k = seed;
  prepare(k);
  copy_bytes(cb2, cb);
  copy_shorts_from(sb2, sb);
  fill_longs_step4(lb2, -k);
  copy_structs(rb2, rb, 20);
  show("one", digest());
  prepare(k + 1);
  copy_two_words(sb2, sb, 100);
  fill_four_bytes(cb2 + 8, 50 + k);
  copy_three_longs(lb2, lb, 90);
  show("several", digest());
  prepare(k + 2);
  copy_down(lb2, lb, 299);
  fill_to_end(sb2 + 1, 250, (short)-k);
  copy_to_end(cb2, cb, 255);
  copy_const_end(lb2 + 10, lb);
  show("walks", digest());
  show("sum_end", sum_to_end(lb, 300));
  fill_to_end(sb2, 0, 9);
  copy_to_end(cb2, cb, 0);
  show("empty", digest());
  show("uchar", uchar_counter(255));
  show("uchar0", uchar_counter(0));
  show("ushort", ushort_counter(65535, cb));
  show("ushort1", ushort_counter(1, cb));
  show("from", uchar_from(250));
  show("count", (unsigned long)count_only(k));
  lb[117] = -1;
  show("after", (unsigned long)read_after(lb, 300));
  show("after_all", (unsigned long)read_after(lb, 100));
  show("find", (unsigned long)find_byte(cb, cb[201], 300));
  show("miss", (unsigned long)find_byte(cb, 0xff, 30));
  show("down4", step_two_down());
  sb[40] = 77;
  show("inside", stop_inside(sb, 300));
  show("inside_all", stop_inside(sb, 30));
  return 0;
}
