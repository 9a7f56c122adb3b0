// exit: 42
// Loops of the shapes the peephole rotates and counts: top- and
// bottom-tested, with continue and break, trip counts around the 8- and
// 16-bit limits, counters live and dead after the loop, counters in d0 and
// d1 with calls in the body, and a loop head entered from two places.
volatile int one = 1, zero = 0;
int cells[16];
int sink;

void touch(int v) { sink += v; }

// Enters the loop head with i = 0 from one branch and 5 from the other.
int two_entries(int m) {
  int i, s = 0;
  if (m) i = 0;
  else i = 5;
  while (i != 0) {
    s += 3;
    i--;
  }
  return s;
}
int clear_all(int n, int *p) {
  while (n != 0) {
    *p++ = 0;
    n--;
  }
  return n;
}
int fill_ten(int n, int *p) {
  int k = 10;
  while (k != 0) {
    *p++ = n;
    k--;
  }
  return k;
}
long top_tested(long n) {
  long s = 0, i = 0;
  while (i < n) {
    s += i;
    i++;
  }
  return s;
}
long bottom_tested(long n) {
  long s = 0;
  do {
    s += n;
  } while (--n > 0);
  return s;
}
long count_up_to(long n) {
  long c = 0;
  for (long i = 0; i < n; ++i) c += 2;
  return c;
}
long with_continue(long n) {
  long s = 0;
  for (long i = 0; i < n; ++i) {
    if (i & 1) continue;
    s += i;
  }
  return s;
}
long with_break(long n, long stop) {
  long i = 0;
  for (; i < n; ++i)
    if (i == stop) break;
  return i;
}
// The counter is returned, so it is live after the loop.
long counter_live(long n) {
  long i = 0;
  while (i < n) i += 3;
  return i;
}
// Fixed trip counts the loop counters could narrow to.
long fixed_trips(void) {
  long t = 0;
  for (int i = 0; i < 128; ++i) t += 1;
  for (int i = 0; i < 129; ++i) t += 1;
  for (long i = 0; i < 65535; ++i) t += 1;
  for (long i = 0; i < 65536; ++i) t += 1;
  for (long i = 0; i < 1; ++i) t += 1;
  return t;
}
// Counters loaded with a constant and counted down to zero, dead after
// the loop: the 16-bit counts at their limits and one past them.
#define COUNTED_DOWN(name, trips)              \
  long name(void) {                            \
    long t = 0;                                \
    for (long k = trips; k != 0; k--) t += 1;  \
    return t;                                  \
  }
COUNTED_DOWN(down_1, 1)
COUNTED_DOWN(down_128, 128)
COUNTED_DOWN(down_129, 129)
COUNTED_DOWN(down_65535, 65535)
COUNTED_DOWN(down_65536, 65536)
COUNTED_DOWN(down_0, 0)
long counted_down(void) { return down_1() + down_128() + down_129() + down_65535() + down_65536() + down_0(); }
long trips(long n) {
  long t = 0;
  while (n--) t++;
  return t;
}
// Counters kept in the call-clobbered registers across calls.
int calls_in_body(int n) {
  int i = 0;
  while (i < n) {
    touch(i);
    i++;
  }
  return i;
}
// The byte gather and a swap of a zero-extended word.
unsigned long big_endian(const unsigned char *b) {
  return ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
}
unsigned long upper(unsigned short w) { return (unsigned long)w << 16; }
// Steps that not every round takes, counted loops inside each other,
// word counters, counting down and unsigned bounds.
long sometimes(long n) {
  long i = 0, r = 0;
  while (i < 10) {
    r++;
    if (r & n) i++;
  }
  return r;
}
long nested(void) {
  long t = 0;
  for (long i = 0; i < 5; ++i)
    for (long j = 0; j < 7; ++j) t += i;
  return t;
}
long word_counter(void) {
  long t = 0;
  for (short i = 0; i < 300; i += 3) t++;
  return t;
}
long counting_down(void) {
  long t = 0;
  for (long i = 100; i >= 1; --i) t += 2;
  return t;
}
long unsigned_bound(void) {
  long t = 0;
  for (unsigned i = 0; i <= 20; i += 4) t++;
  return t;
}
int main(void) {
  static const unsigned char bytes[4] = {0x01, 0x00, 0x00, 0x00};
  if (two_entries(one) != 0 || two_entries(zero) != 15) return 1;
  cells[0] = cells[1] = cells[2] = 7;
  if (clear_all(3 * one, cells) != 0 || cells[2] != 0 || cells[3] != 0) return 2;
  if (fill_ten(4, cells) != 0 || cells[9] != 4) return 3;
  if (top_tested(10 * one) != 45 || top_tested(zero) != 0) return 4;
  if (bottom_tested(4 * one) != 10 || bottom_tested(zero) != 0) return 5;
  if (count_up_to(129 * one) != 258 || count_up_to(65536L * one) != 131072L) return 6;
  if (with_continue(10 * one) != 20) return 7;
  if (with_break(100 * one, 17) != 17 || with_break(5 * one, 17) != 5) return 8;
  if (counter_live(10 * one) != 12) return 9;
  if (fixed_trips() != 128 + 129 + 65535L + 65536L + 1) return 10;
  if (counted_down() != 1 + 128 + 129 + 65535L + 65536L) return 15;
  if (trips(65535L * one) != 65535L || trips(65536L * one) != 65536L || trips(1 * one) != 1) return 11;
  sink = 0;
  if (calls_in_body(5 * one) != 5 || sink != 10) return 12;
  if (big_endian(bytes) != 0x01000000UL || big_endian(bytes) == 0) return 13;
  if (upper(0x1234 * one) != 0x12340000UL) return 14;
  if (sometimes(one) != 19 || nested() != 70 || word_counter() != 100) return 16;
  if (counting_down() != 200 || unsigned_bound() != 6) return 17;
  return 42;
}
