// exit: 127
// Wrapping char, short, int and long long counters, signed char arithmetic
// through casts, lookups in read-only tables and loops of constant trip
// counts: each check adds its bit when the program computes what C says.
static const unsigned char table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
static const short wide[4] = {-300, 200, 32000, -32000};
volatile int sink;

// c runs 250 to 255, then 0 to 3 within the ten passes: four values are below 5, and the last step
// leaves 4.
static int char_counter(void) {
  unsigned char c = 250;
  int seen_small = 0, n;
  for (n = 0; n < 10; n++) {
    if (c < 5) seen_small++;
    c++;
  }
  return seen_small == 4 && c == 4;
}

static int short_counter(void) {
  unsigned short s = 65530;
  int wraps = 0;
  for (int n = 0; n < 12; n++) {
    unsigned short before = s;
    s += 1;
    // True only on the step from 65535 to 0, the sixth of twelve, so s ends at 6.
    if (s < before) wraps++;
  }
  return wraps == 1 && s == 6;
}

// After the step, u is 2, 1, 0, then 4294967295 and down: three values exceed 100.
static int down_counter(void) {
  unsigned int u = 3;
  int below = 0;
  for (int n = 0; n < 6; n++) {
    u -= 1;
    if (u > 100) below++;
  }
  return below == 3;
}

// Three tests see the top values before x wraps to 0; two more steps leave 2.
static int long_counter(void) {
  unsigned long long x = 0xfffffffffffffffdULL;
  int big = 0;
  for (int n = 0; n < 5; n++) {
    if (x >= 0x8000000000000000ULL) big++;
    x++;
  }
  return big == 3 && x == 2;
}

static int signed_char_casts(void) {
  volatile int in = 120;
  signed char a = (signed char)in;
  // 140 narrows to -116, then -232 narrows to 24; below, -236 narrows to 20.
  signed char b = (signed char)(a + 20);
  signed char c = (signed char)(b * 2);
  int ok = b == -116 && c == 24;
  if (b < 0 && a > 0) ok = ok && (signed char)(b - a) == 20;
  return ok;
}

static int table_lookups(void) {
  volatile int idx = 5;
  int sum = 0;
  // The mask wraps the shifted index, so each entry is added once, giving 31.
  for (int i = 0; i < 8; i++) sum += table[(i + idx) & 7];
  int w = wide[idx & 3] * 3;
  return sum == 31 && w == 600 && table[idx] > 8;
}

static int trip_counts(void) {
  int last = 0, count = 0;
  for (int i = 100; i != 0; i -= 4) {
    last = i;
    count++;
  }
  short prod = 0;
  for (short k = 0; k < 10; k++) prod = (short)(prod + k * k);
  return count == 25 && last == 4 && prod == 285;
}

// Each check returns 0 or 1 and owns one bit, so 127 means all seven held.
int main(void) {
  int r = 0;
  r |= char_counter() << 0;
  r |= short_counter() << 1;
  r |= down_counter() << 2;
  r |= long_counter() << 3;
  r |= signed_char_casts() << 4;
  r |= table_lookups() << 5;
  r |= trip_counts() << 6;
  sink = r;
  return r;
}
