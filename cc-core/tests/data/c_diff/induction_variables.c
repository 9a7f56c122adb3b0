// Loops whose addresses and values follow their counters: arrays of every
// element size walked up and down by i, i + c, 2*i + 1 and i*n; nested
// loops over a[i][j] starting at 0 and at 1 with < and <=; running masks
// 1 << i and 0x80 >> i in 8, 16 and 32 bits, signed and unsigned; byte and
// short counters that stop short of wrapping and ones that wrap; 64-bit
// (x + 1) * y beside x * y; and addresses read after their loop.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

// Loop bounds and strides derived from this are unknown at compile time, which keeps the loops
// from being evaluated in advance.
static volatile int seed = 3;

signed char sc[64];
unsigned char uc[64];
short ss[64];
unsigned short us[64];
int si[64];
unsigned ui[64];
long long sl[64];

int grid[10][20];
short grid_s[12][7];

// n may be at most 64, the length of the arrays. The narrow casts wrap on purpose-sized values: sc
// gets 124 at i = 32, then 131 becomes -125 at i = 33.
NOINLINE static void fill_all(int n) {
  int i;
  for (i = 0; i < n; i++) {
    sc[i] = (signed char)(i * 7 - 100);
    uc[i] = (unsigned char)(i * 13 + 5);
    ss[i] = (short)(i * 1000 - 30000);
    us[i] = (unsigned short)(i * 2001);
    si[i] = i * 100003 - 7;
    ui[i] = (unsigned)i * 2654435761u;
    sl[i] = (long long)i * 123456789012LL - 5;
  }
}

NOINLINE static unsigned long sum_up(int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s = s * 3 + sc[i] + uc[i] + ss[i] + us[i] + si[i] + ui[i] + (unsigned long)sl[i];
  return s;
}

NOINLINE static unsigned long sum_down(int n) {
  unsigned long s = 0;
  int i;
  // The counter must be signed for i >= 0 to end the loop. Shifting sl before the cast brings bits
  // of its upper half into the sum, which sum_up cuts off.
  for (i = n - 1; i >= 0; i--) s = s * 5 + sc[i] + uc[i] + ss[i] + us[i] + si[i] + ui[i] + (unsigned long)(sl[i] >> 7);
  return s;
}

NOINLINE static unsigned long offsets(int n) {
  unsigned long s = 0;
  int i;
  // The largest subscript is 2 * i + 1, so n can't exceed 32; the call with 23 reaches ss[45].
  for (i = 0; i < n; i++) s = s * 7 + si[i + 3] + ss[2 * i + 1] + uc[i + 10] - sc[i + 2];
  return s;
}

NOINLINE static void scaled_store(int n, int k) {
  int i;
  // Overwrites every k-th element: with n = 8 and k = 4, si[0], si[4] up to si[28] become 1, 5 up
  // to 29. The later searches in main see these values.
  for (i = 0; i < n; i++) si[i * k] = i * k + 1;
}

NOINLINE static unsigned long scaled_read(int n, int k) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) s = s * 3 + si[i * k] + (unsigned long)(i * k);
  return s;
}

NOINLINE static unsigned long values(int n) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < n; i++) {
    // For n = 43, s is 24 after i = 0; at i = 1 it goes 24 ^ 12 = 20, then 63, then 189 - 1 + 3 =
    // 191.
    s ^= 4 * i + 8;
    s += i * n;
    s = s * 3 + (-i) + 3 * i;
  }
  return s;
}

NOINLINE static unsigned long grid_fill(int from_i, int from_j, int le) {
  int i, j;
  unsigned long s = 0;
  // Clearing first makes the cells skipped by a start of 1 read as 0, whatever an earlier call
  // left. Written cells hold at least 1, so a skipped cell can't pass for a written one.
  for (i = 0; i < 10; i++)
    for (j = 0; j < 20; j++) grid[i][j] = 0;
  if (le) {
    for (i = from_i; i <= 9; i++)
      for (j = from_j; j <= 19; j++) grid[i][j] = i * 20 + j + 1;
  } else {
    for (i = from_i; i < 10; i++)
      for (j = from_j; j < 20; j++) grid[i][j] = i * 20 + j + 1;
  }
  for (i = 0; i < 10; i++)
    for (j = 0; j < 20; j++) s = s * 31 + grid[i][j];
  return s;
}

NOINLINE static unsigned long grid_short(void) {
  int i, j;
  unsigned long s = 0;
  for (i = 0; i < 12; i++)
    for (j = 0; j < 7; j++) grid_s[i][j] = (short)(i - j);
  for (i = 0; i < 12; i++)
    for (j = 0; j < 7; j++) s = s * 3 + (unsigned short)grid_s[i][j];
  return s;
}

NOINLINE static unsigned long flat_index(void) {
  int i, j;
  unsigned long s = 0;
  // Treats the rows as one run of 200 ints, so flat[i] must read back as i.
  int *flat = &grid[0][0];
  for (i = 0; i < 10; i++)
    for (j = 0; j < 20; j++) flat[i * 20 + j] = i * 20 + j;
  for (i = 0; i < 200; i++) s = s * 7 + flat[i];
  return s;
}

NOINLINE static unsigned long masks(unsigned v) {
  unsigned long s = 0;
  int i;
  for (i = 0; i < 32; i++)
    if (v & (1u << i)) s += i;
  for (i = 0; i < 8; i++) {
    unsigned char m = (unsigned char)(0x80 >> i);
    // At i = 7 this is -128; the cast back to unsigned char below adds it as 128.
    signed char b = (signed char)(1 << i);
    if (v & m) s = s * 3 + 1;
    s += (unsigned char)b;
  }
  for (i = 0; i < 16; i++) {
    unsigned short m = (unsigned short)(1 << i);
    short h = (short)(0x4000 >> (i & 7));
    if ((v >> 8) & m) s = s * 5 + i;
    s += (unsigned short)h;
  }
  // Shifts eight bits of v, from bit 10 down to bit 3, into the low end of s, highest first.
  for (i = 7; i >= 0; i--) s = s * 2 + ((v >> 3) & (1 << i) ? 1 : 0);
  return s;
}

NOINLINE static unsigned long narrow_counters(int stop) {
  unsigned long s = 0;
  unsigned char c;
  short h;
  int n = 0;
  for (c = 200; c < 250; c++) s += uc[c - 200] + c;
  // Wraps from 255 to 0 and stops at 4 after ten rounds; the limit on n ends the loop even if the
  // wrap is lost.
  for (c = 250; c != 4 && n < 300; c++, n++) s = s * 3 + c;
  // Runs for 32760 to 32767, then the increment wraps to a negative short and ends the loop.
  for (h = 32760; h > 0 && n < 400; h++, n++) s = s * 5 + (unsigned short)h;
  for (h = 0; h < stop; h++) s += ss[h] + h;
  return s;
}

NOINLINE static unsigned long long wide_products(long long x, long long y) {
  long long a = x * y;
  // Equals a + y, just as e equals a + d, so the products can share work, provided carries cross
  // both 32-bit halves.
  long long b = (x + 1) * y;
  long long c = (x - 1) * y;
  long long d = 4 * y;
  long long e = (x + 4) * y;
  return (unsigned long long)(a ^ b ^ c ^ d ^ e);
}

NOINLINE static int *find_first(int n, int v) {
  int i;
  int *p = 0;
  for (i = 0; i < n; i++) {
    // Set before the test, so without a match p is left on the last element examined; it stays
    // null only when n is 0 or less.
    p = &si[i];
    if (si[i] == v) break;
  }
  return p;
}

int main(void) {
  int n = 40 + seed;
  fill_all(64);
  show("up", sum_up(n));
  show("down", sum_down(n));
  show("offsets", offsets(20 + seed));
  scaled_store(8, seed + 1);
  show("scaled", scaled_read(8, seed + 1));
  show("values", values(n));
  show("grid00lt", grid_fill(0, 0, 0));
  show("grid01lt", grid_fill(0, 1, 0));
  show("grid10lt", grid_fill(1, 0, 0));
  show("grid00le", grid_fill(0, 0, 1));
  show("grid11le", grid_fill(1, 1, 1));
  show("grid_short", grid_short());
  show("flat", flat_index());
  show("masks", masks(0xa5c3f00fu + seed));
  show("narrow", narrow_counters(20 + seed));
  {
    unsigned long long w = wide_products(123456789LL + seed, -987654321LL);
    show("wide_hi", (unsigned long)(w >> 32));
    show("wide_lo", (unsigned long)w);
  }
  show("found", (unsigned long)(find_first(64, si[17]) - si));
  // No element holds -1, so all 30 are examined and the result is 29.
  show("not_found", (unsigned long)(find_first(30, -1) - si));
  return 0;
}
