// exit: 0
// 64-bit integers to and from float, double and long double with an FPU:
// negative values, fractions, negative zero, values above 2^53 that must
// round once (to nearest, ties to even), 2^63 and unsigned values above
// it. The expected values are those m68k-linux-gnu-gcc's build computes.
// The inputs are volatile so that every conversion happens at run time.
typedef long long i64;
typedef unsigned long long u64;

volatile i64 si[] = {0, -1, 5, -7, 9007199254740993LL, -9007199254740993LL,
                     9223372036854775807LL, -9223372036854775807LL - 1, 4611686018427388929LL,
                     16777217, -16777217, 1099511693313LL};
volatile u64 ui[] = {0, 1, 9223372036854775808ULL, 9223372036854776832ULL, 9223372036854776833ULL,
                     18446744073709551615ULL, 4294967295ULL, 4294967296ULL, 12345678901234567890ULL};
volatile double df[] = {0.0, -0.0, 1.5, -1.5, 0.999, -0.999, 9007199254740994.0, -9007199254740994.0,
                        4611686018427389952.0, -9223372036854775808.0, 1e18, -4294967296.5};
volatile double du[] = {0.0, 2.5, 9223372036854775808.0, 18446744073709549568.0, 1.5e19, 4294967295.75};
volatile float ff[] = {-2.75f, 16777216.0f, -1099511627776.0f, 1.5e19f};

// The bits of a double, to compare results exactly (also -0.0).
static u64 bits(double d) {
  union { double d; u64 u; } x;
  x.d = d;
  return x.u;
}
static unsigned fbits(float f) {
  union { float f; unsigned u; } x;
  x.f = f;
  return x.u;
}

int main(void) {
  static const double si_d[] = {0.0, -1.0, 5.0, -7.0, 9007199254740992.0, -9007199254740992.0,
                                9223372036854775808.0, -9223372036854775808.0, 4611686018427388928.0,
                                16777217.0, -16777217.0, 1099511693313.0};
  static const float si_f[] = {0.0f, -1.0f, 5.0f, -7.0f, 9007199254740992.0f, -9007199254740992.0f,
                               9223372036854775808.0f, -9223372036854775808.0f, 4611686018427387904.0f,
                               16777216.0f, -16777216.0f, 1099511758848.0f};
  static const double ui_d[] = {0.0, 1.0, 9223372036854775808.0, 9223372036854775808.0,
                                9223372036854777856.0, 18446744073709551616.0, 4294967295.0,
                                4294967296.0, 12345678901234567168.0};
  static const i64 df_i[] = {0, 0, 1, -1, 0, 0, 9007199254740994LL, -9007199254740994LL,
                             4611686018427389952LL, -9223372036854775807LL - 1, 1000000000000000000LL,
                             -4294967296LL};
  static const u64 du_u[] = {0, 2, 9223372036854775808ULL, 18446744073709549568ULL,
                             15000000000000000000ULL, 4294967295ULL};
  static const i64 ff_i[] = {-2, 16777216, -1099511627776LL, 0};
  int bad = 0;
  unsigned i;
  for (i = 0; i < sizeof si / sizeof si[0]; i++) {
    if (bits((double)si[i]) != bits(si_d[i])) bad |= 1;
    if (fbits((float)si[i]) != fbits(si_f[i])) bad |= 2;
    // A long double holds every 64-bit value: the round trip is exact.
    if ((i64)(long double)si[i] != si[i]) bad |= 4;
  }
  for (i = 0; i < sizeof ui / sizeof ui[0]; i++) {
    if (bits((double)ui[i]) != bits(ui_d[i])) bad |= 8;
    if (ui[i] != 18446744073709551615ULL && (u64)(long double)ui[i] != ui[i]) bad |= 16;
  }
  if (fbits((float)ui[5]) != fbits(18446744073709551616.0f)) bad |= 32;
  for (i = 0; i < sizeof df / sizeof df[0]; i++) {
    if ((i64)df[i] != df_i[i]) bad |= 64;
    if ((i64)(long double)df[i] != df_i[i]) bad |= 64;
  }
  for (i = 0; i < sizeof du / sizeof du[0]; i++) {
    if ((u64)du[i] != du_u[i]) bad |= 128;
    if ((u64)(long double)du[i] != du_u[i]) bad |= 128;
  }
  for (i = 0; i < 3; i++)
    if ((i64)ff[i] != ff_i[i]) bad |= 2;
  if ((u64)ff[3] != 15000000520515485696ULL) bad |= 32;
  return bad;
}
