/* Calls into callees.c whose unread arguments the whole program drops, and
   calls whose results it ignores: each result is checked against the same
   formula worked out here; the exit status is 42 when every one agrees,
   else the number of the first that does not. */
extern long counter;
extern long long wide;
extern double total;
int first(int, int, int);
int middle(int, int, int);
int last(int, int, int);
long long wide_first(long long, long long, int);
long long wide_middle(int, long long, long long);
double float_first(double, double, int);
double float_last(double, int, float);
long mixed(char, long long, short, double, const long *);
__fastcall int fast_middle(int, long long, int);
__fastcall long fast_last(const long *, double, int);
__stdargs int std_first(int, short, long);
__stdargs double std_middle(double, char, double);
int regs(__reg("d2") int, __reg("d3") int, __reg("a2") const long *);
int regs_last(__reg("d4") int, __reg("a3") const long *, __reg("d5") int);
long bump(long);
long long bump_wide(long long);
double bump_float(double);
__fastcall int fast_bump(int, int);
__stdargs long long std_bump(long long, int);
struct pair { short lo, hi; };
long tick(int);
long relay(long, int);
long both(long, int);
struct pair make_pair(int, int);
__fastcall double fast_scale(double, int);
int regs_bump(__reg("d2") int, __reg("d3") int);

volatile int seed = 3;

int main(void) {
  const int s = seed;
  const long cell = 1000 + s;
  if (first(s + 100, s, s + 1) != s * 3 + s + 1) return 1;
  if (middle(s, s + 100, s + 2) != s * 5 + s + 2) return 2;
  if (last(s, s + 3, s + 100) != s * 7 + s + 3) return 3;
  if (wide_first(s * 100000LL, (long long)s << 33, s) != ((long long)s << 33) * 11 + s) return 4;
  if (wide_middle(s, -1LL, ((long long)s << 35) + 9) != (((long long)s << 35) + 9) * 13 - s) return 5;
  if (float_first(s * 1.5, s + 0.5, s) != (s + 0.5) * 2.5 + s) return 6;
  if (float_last(s * 3.0, s, 7.0f) != s * 3.0 * 0.5 - s) return 7;
  if (mixed((char)(s + 60), s * 7LL, (short)(s * 300), s * 1.25, &cell) != s + 60 + s * 600 + (long)(s * 1.25) + cell)
    return 8;
  if (fast_middle(s, 77LL * s, s + 5) != s * 17 - (s + 5)) return 9;
  if (fast_last(&cell, s * 0.75, s + 9) != cell + (long)(s * 3.0)) return 10;
  if (std_first(s + 50, (short)(s * 2), cell) != s * 38 + cell) return 11;
  if (std_middle(s * 10.0, (char)s, s * 0.5) != s * 10.0 - s * 1.5) return 12;
  if (regs(s + 40, s * 3, &cell) != s * 69 + cell) return 13;
  if (regs_last(s * 1000, &cell, s << 12) != s * 1000 - cell) return 14;
  bump(s);
  bump_wide(s + 1);
  bump_float(s * 0.25);
  fast_bump(s, s * 4);
  std_bump(s * 3, s);
  if (counter != s - s * 4) return 15;
  if (wide != ((long long)(s + 1) << 20) - s * 3) return 16;
  if (total != s * 0.25) return 17;
  tick(s);
  relay(s, s);
  both(s, s);
  if (both(s, s) != s * 2) return 18;
  make_pair(s, s);
  regs_bump(s, s * 5);
  if (counter != s - s * 4 + 1 + s * 10 + s * 3 + s * 5) return 19;
  fast_scale(4.0, s);
  if (total != s * 0.25 * 4.0) return 20;
  return 42;
}
