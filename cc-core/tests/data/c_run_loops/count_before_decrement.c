// exit: 42
// Loops that test the count before decrementing it (`while (n--)`): counts
// of 0, 1 and around the 16-bit limits, the counter read after the loop,
// signed and unsigned counters, words and bytes summed through a pointer.
volatile long one = 1;
static unsigned char bytes[70000];

long sum_longs(const long *p, int n) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}
long count_bytes(const unsigned char *p, long n) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}
// The counter is -1 after the loop.
long left_after(long n) {
  long t = 0;
  while (n--) t += 2;
  return n + t;
}
unsigned long unsigned_trips(unsigned long n) {
  unsigned long t = 0;
  while (n--) t++;
  return t;
}
// The count runs through a short, whose decrement wraps at -32768.
long short_trips(short n) {
  long t = 0;
  while (n--) t++;
  return t;
}
// A word count, summing words: 0 and 65535 rounds at its limits.
long word_trips(unsigned short n, const unsigned short *p) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}
static unsigned short words[65535];
int main(void) {
  static const long four[4] = {1, 20, 300, 4000};
  if (sum_longs(four, 4 * one) != 4321 || sum_longs(four, 0 * one) != 0 || sum_longs(four, one) != 1) return 1;
  for (long i = 0; i < 70000; ++i) bytes[i] = 1;
  static const long counts[] = {0, 1, 2, 65535, 65536, 65537, 69999};
  for (unsigned i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
    const long n = counts[i] * one;
    if (count_bytes(bytes, n) != n) return 2;
    if (left_after(n) != 2 * n - 1) return 3;
    if (unsigned_trips((unsigned long)n) != (unsigned long)n) return 4;
  }
  if (unsigned_trips(131077UL * one) != 131077UL) return 5;
  if (short_trips((short)(300 * one)) != 300 || short_trips((short)(0 * one)) != 0) return 6;
  if (short_trips((short)(-32767 * one)) != 32769L) return 7;
  for (long i = 0; i < 65535; ++i) words[i] = 2;
  if (word_trips((unsigned short)(65535 * one), words) != 131070L || word_trips((unsigned short)(0 * one), words) != 0)
    return 8;
  if (word_trips((unsigned short)(3 * one), words) != 6) return 9;
  return 42;
}
