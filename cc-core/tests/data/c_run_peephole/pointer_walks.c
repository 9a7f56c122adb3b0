// exit: 42
// Pointer loops and runs of accesses the late peephole folds into (An)+ and
// -(An): strlen, sums of longs, copies until zero and of n elements of
// every width, backward copies, stores and loads at rising displacements
// and structure copies, each checked against an indexed walk through a
// volatile index.
struct s2 { char c[2]; };
struct s6 { short h[3]; };
struct s12 { long l[3]; };
struct s64 { long l[16]; };

static char text[] = "pointer walks";
static long longs[40];
// Only 33 elements are copied in, so the last seven must keep their static zeros; a copy that runs
// too far shows there.
static short words[40], words_out[40];
static char bytes[40], bytes_out[40];
static long longs_out[40];
static struct s2 a2, b2;
static struct s6 a6, b6;
static struct s12 a12, b12;
static struct s64 a64, b64;
static long run[4];
static volatile int vi;

unsigned long length(const char *s) {
  const char *p = s;
  while (*p) p++;
  // p stops on the terminator, which the difference therefore leaves out: 13 for the text in main.
  return (unsigned long)(p - s);
}
// n must not be negative: the loop ends only when the count tested is exactly zero.
long sum(const long *p, int n) {
  long s = 0;
  while (n--) s += *p++;
  return s;
}
// The terminator is copied before it is tested, so the result points one past it, at out + 14 in
// main.
char *copy_until_zero(char *d, const char *s) {
  while ((*d++ = *s++) != 0) {}
  return d;
}
void copy_words(short *d, const short *s, int n) {
  while (n-- > 0) *d++ = *s++;
}
void copy_longs_back(long *d, const long *s, int n) {
  // Both pointers start one past the last element, since the loop steps down before each access.
  d += n;
  s += n;
  while (n-- > 0) *--d = *--s;
}
void fill(char *p, char v, int n) {
  while (n-- > 0) *p++ = v;
}
// When c does not occur, the result points at the terminator, not null.
const char *find(const char *p, char c) {
  while (*p && *p != c) p++;
  return p;
}
long *store_run(long *p, long a, long b) {
  p[0] = a;
  p[1] = 0;
  p[2] = b;
  p[3] = 7;
  return p + 4;
}
long load_run(const long *p) {
  long a = p[0], b = p[1], c = p[2];
  return a - b + c * 3;
}

int main(void) {
  for (vi = 0; vi < 40; vi++) {
    longs[vi] = 1000L * vi - 7777;
    words[vi] = (short)(vi * 311 - 4000);
    bytes[vi] = (char)(vi * 7 + 1);
  }
  unsigned long n = 0;
  for (vi = 0; text[vi]; vi++) n++;
  if (length(text) != n || length("") != 0) return 1;
  long s = 0;
  for (vi = 0; vi < 40; vi++) s += longs[vi];
  if (sum(longs, 40) != s || sum(longs, 0) != 0) return 2;
  char out[20];
  if (copy_until_zero(out, text) != out + n + 1) return 3;
  // The bound includes n so that the copied terminator is compared too.
  for (vi = 0; vi <= (int)n; vi++)
    if (out[vi] != text[vi]) return 4;
  copy_words(words_out, words, 33);
  for (vi = 0; vi < 40; vi++)
    if (words_out[vi] != (vi < 33 ? words[vi] : 0)) return 5;
  // Element 39 is left out and must stay zero, which catches a first store made before the step
  // down.
  copy_longs_back(longs_out, longs, 39);
  for (vi = 0; vi < 40; vi++)
    if (longs_out[vi] != (vi < 39 ? longs[vi] : 0)) return 6;
  fill(bytes_out, 'x', 17);
  for (vi = 0; vi < 40; vi++)
    if (bytes_out[vi] != (vi < 17 ? 'x' : 0)) return 7;
  // The w sits at index 8; q is absent, so the search ends on the zero byte.
  if (find(text, 'w') != text + 8 || *find(text, 'q') != 0) return 8;
  if (store_run(run, -5, 9) != run + 4) return 9;
  if (run[0] != -5 || run[1] != 0 || run[2] != 9 || run[3] != 7) return 10;
  if (load_run(run) != -5 - 0 + 27) return 11;
  for (vi = 0; vi < 16; vi++) a64.l[vi] = vi * 17 - 3;
  a2.c[0] = 3, a2.c[1] = 4;
  a6.h[0] = 5, a6.h[1] = 6, a6.h[2] = 7;
  a12.l[0] = 8, a12.l[1] = 9, a12.l[2] = 10;
  b2 = a2;
  b6 = a6;
  b12 = a12;
  b64 = a64;
  if (b2.c[1] != 4 || b6.h[2] != 7 || b12.l[1] != 9) return 12;
  for (vi = 0; vi < 16; vi++)
    if (b64.l[vi] != vi * 17 - 3) return 13;
  return 42;
}
