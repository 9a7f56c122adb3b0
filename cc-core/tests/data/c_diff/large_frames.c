// Frames past what a 16-bit displacement reaches: arrays whose sum is
// over 32 KB with scalars passed by address behind them, values live
// across calls in such a frame, blocks whose arrays together pass the
// limit though they are never open at once, a deep frame beside a
// run-time array, and a deep frame in a recursion.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

long seen;

__attribute__((noinline)) void fill(long *p, int n, long k) {
  int i;
  for (i = 0; i < n; i++) p[i] = k * 31 + i;
  seen += k;
}

__attribute__((noinline)) void bump(long *a, long *b) {
  *a += 3;
  *b ^= *a;
  seen ^= *b;
}

// Nine arrays of 4,000 bytes, then scalars that land below 32 KB.
__attribute__((noinline)) long deep_scalars(int n) {
  long a0[1000], a1[1000], a2[1000], a3[1000], a4[1000], a5[1000], a6[1000], a7[1000], a8[1000];
  long x = n, y = n * 2, z = 7;
  fill(a0, 1000, 0); fill(a1, 1000, 1); fill(a2, 1000, 2);
  fill(a3, 1000, 3); fill(a4, 1000, 4); fill(a5, 1000, 5);
  fill(a6, 1000, 6); fill(a7, 1000, 7); fill(a8, 1000, 8);
  bump(&x, &y);
  bump(&y, &z);
  return a0[n] + a1[999 - n] + a2[n] + a3[n] + a4[n] + a5[n] + a6[n] + a7[n] + a8[n] + x + y + z;
}

// Many values live across calls in a frame over 32 KB.
__attribute__((noinline)) long live_across(int n) {
  long big[4500], more[4500];
  long v0 = n, v1 = n + 1, v2 = n * 3, v3 = n ^ 5, v4 = n - 9, v5 = n << 2, v6 = n | 8, v7 = n & 6;
  long v8 = v0 * v1, v9 = v2 + v3;
  int i;
  fill(big, 4500, n);
  fill(more, 4500, n + 1);
  for (i = 0; i < n; i++) {
    fill(big + i * 10, 10, v0 + v1);
    v0 += v2; v1 ^= v3; v2 += v4; v3 -= v5; v4 ^= v6; v5 += v7; v6 -= v8; v7 += v9;
    v8 ^= big[i]; v9 += more[4499 - i];
  }
  return v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + big[4000] + more[9];
}

// Arrays of separate blocks: 40 KB in all, never all open at once.
__attribute__((noinline)) long blocks(int k) {
  long r = 0;
  switch (k & 3) {
  case 0: { long a[2500]; fill(a, 2500, k); r = a[k] + a[2499]; break; }
  case 1: { long b[2500]; fill(b, 2500, k); r = b[k] - b[7]; break; }
  case 2: { long c[2500]; fill(c, 2500, k); r = c[k] ^ c[2000]; break; }
  default: { long d[2500]; fill(d, 2500, k); r = d[k] | d[1]; break; }
  }
  return r;
}

// A deep frame and a run-time array in one function.
__attribute__((noinline)) long with_vla(int n) {
  long a[5000], b[5000];
  long v[n];
  long s = 0;
  int i;
  fill(a, 5000, 1);
  fill(b, 5000, 2);
  fill(v, n, 3);
  for (i = 0; i < n; i++) s += v[i] + a[i * 100] + b[4999 - i];
  return s;
}

// A frame of 36 KB in each of a few nested calls.
__attribute__((noinline)) long nest(int depth) {
  long a[4500], b[4500];
  long keep = depth;
  fill(a, 4500, depth);
  fill(b, 4500, depth + 1);
  bump(&keep, &a[4499]);
  if (depth > 0) keep += nest(depth - 1);
  return keep + a[depth] + b[4499 - depth];
}

int main(void) {
  int k;
  long sum = 0;
  show("deep", (unsigned long)deep_scalars(5));
  show("live", (unsigned long)live_across(40));
  for (k = 0; k < 4; k++) sum += blocks(k + 10);
  show("blocks", (unsigned long)sum);
  show("vla", (unsigned long)with_vla(30));
  show("nest", (unsigned long)nest(3));
  show("seen", (unsigned long)seen);
  return 0;
}
