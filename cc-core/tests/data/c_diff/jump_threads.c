// Branches the path already decides: a state machine looping on a switch
// whose next state is known where it is set, nested flag tests, chains of
// order tests on one value, ternaries feeding equality tests, and two flag
// tests in a row where the second flag is derived from the first.
#include "rig_print.h"

static volatile int sink;

// Eight states; state 6 cuts the chain short, unknown states end it.
static int machine(const unsigned char *in, int n) {
  int state = 0, i = 0, acc = 0;
  for (;;) {
    switch (state) {
      case 0: acc += 1; state = i < n ? 1 : 7; break;
      case 1: acc ^= in[i]; state = (in[i] & 1) ? 2 : 3; break;
      case 2: acc += 3; state = 4; break;
      case 3: acc -= 2; state = 5; break;
      case 4: acc <<= 1; state = (in[i] > 100) ? 6 : 5; break;
      case 5: acc += in[i] >> 2; i++; state = 0; break;
      case 6: acc |= 0x100; i += 2; state = i < n ? 0 : 7; break;
      case 7: return acc;
      default: return -1;
    }
  }
}

// The code after the switch reads the state the trip started in, not the
// one the case chose.
static int trail(int n) {
  int state = 0, i = 0, sum = 0;
  for (;;) {
    int old = state;
    switch (state) {
      case 0: if (i >= n) return sum; state = (i & 3) ? 1 : 2; break;
      case 1: i += 1; state = 2; break;
      case 2: i += 2; state = 3; break;
      case 3: state = (i & 1) ? 0 : 1; break;
      default: return -1;
    }
    sum = sum * 3 + old;
  }
}

// A counted loop around the switch: the count's test comes before the
// dispatch on every trip.
static int counted(int n) {
  int state = 0, out = 0;
  for (int i = 0; i < n; ++i) {
    switch (state) {
      case 0: out += 3; state = 2; break;
      case 1: out ^= i; state = 3; break;
      case 2: out -= i; state = 1; break;
      default: out *= 3; state = 0; break;
    }
  }
  return out + state;
}

static int flags(int a, int b, int c) {
  int f = 0, g = 0;
  if (a > 0) f = 1;
  if (b > 0) g = 1;
  int r = 0;
  if (f) {
    if (g) r += 1; else r += 2;
  }
  if (f && g) r += 4;
  if (!f && c) r += 8;
  if (f || g) r += 16;
  return r;
}

static int ranges(int x) {
  int r = 0;
  if (x < 10) r += 1;
  if (x < 20) r += 2;
  if (x > 20) r += 4;
  if (x == 15) r += 8;
  if (x != 15 && x < 10) r += 16;
  if (x >= 10 && x < 20) r += 32;
  return r;
}

static int ternaries(int a, int b) {
  int t = a ? 3 : 5;
  int r = 0;
  if (t == 3) r += b;
  if (t == 5) r -= b;
  if (t != 3) r *= 2;
  int u = b > 2 ? t : 0;
  if (u == 0) r += 100;
  return r;
}

static int two_flags(int a, int b) {
  int t = a ? 1 : 2;
  if (t == 1) sink = 1;
  int u = t == 1 ? b : 0;
  if (u) return b + u;
  return t;
}

static int narrow(signed char c, unsigned char d) {
  int r = 0;
  if (c < 0) r += 1;
  if (c < -10) r += 2;
  if (d > 200) r += 4;
  if (d > 100) r += 8;
  return r;
}

int main(void) {
  static const unsigned char data[] = {5, 200, 17, 3, 150, 42, 99, 101, 0, 255};
  show("machine", (unsigned long)machine(data, 10));
  show("machine_short", (unsigned long)machine(data, 3));
  show("machine_empty", (unsigned long)machine(data, 0));
  show("trail", (unsigned long)trail(40));
  show("trail_short", (unsigned long)trail(5));
  show("counted", (unsigned long)counted(40));
  show("counted_odd", (unsigned long)counted(7));
  unsigned long m = 0;
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b)
      for (int c = 0; c <= 1; ++c) m = m * 3 + (unsigned long)flags(a, b, c);
  show("flags", m);
  m = 0;
  for (int x = -5; x < 30; ++x) m = m * 7 + (unsigned long)ranges(x);
  show("ranges", m);
  m = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 5; ++b) m = m * 5 + (unsigned long)ternaries(a, b);
  show("ternaries", m);
  m = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = -1; b < 3; ++b) m = m * 11 + (unsigned long)two_flags(a, b);
  show("two_flags", m);
  m = 0;
  for (int c = -128; c < 128; c += 7)
    for (int d = 0; d < 256; d += 13) m = m * 3 + (unsigned long)narrow((signed char)c, (unsigned char)d);
  show("narrow", m);
  return 0;
}
