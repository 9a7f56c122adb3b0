/* math.o of libm.a: the double and float functions of <math.h>.

   The exact functions (fabs, copysign, fmin, fmax, fdim, trunc, floor,
   ceil, round, fmod, ldexp, frexp, modf, sqrt) work on the bits of the
   IEEE values. The others reduce their argument to a small interval
   (by multiples of ln 2, pi/2, or a power of two) and sum a series there,
   with the reduction constants split into a high part exact in double and
   a low correction. The float functions compute in double and round once. */
#include <math.h>

union bits {
  double d;
  unsigned long w[2]; /* w[0]: sign, exponent and the top of the fraction */
};

union fbits {
  float f;
  unsigned long w;
};

static double make(unsigned long hi, unsigned long lo) {
  union bits u;
  u.w[0] = hi;
  u.w[1] = lo;
  return u.d;
}

static unsigned long high(double x) {
  union bits u;
  u.d = x;
  return u.w[0];
}

static unsigned long low(double x) {
  union bits u;
  u.d = x;
  return u.w[1];
}

int __fpclassify(double x) {
  unsigned long hi = high(x) & 0x7FFFFFFFUL, lo = low(x);
  if (hi >= 0x7FF00000UL) return (hi > 0x7FF00000UL || lo) ? FP_NAN : FP_INFINITE;
  if (hi < 0x00100000UL) return (hi | lo) ? FP_SUBNORMAL : FP_ZERO;
  return FP_NORMAL;
}

int __fpclassifyf(float x) {
  union fbits u;
  unsigned long w;
  u.f = x;
  w = u.w & 0x7FFFFFFFUL;
  if (w >= 0x7F800000UL) return w > 0x7F800000UL ? FP_NAN : FP_INFINITE;
  if (w < 0x00800000UL) return w ? FP_SUBNORMAL : FP_ZERO;
  return FP_NORMAL;
}

int __signbit(double x) { return (high(x) & 0x80000000UL) != 0; }

int __signbitf(float x) {
  union fbits u;
  u.f = x;
  return (u.w & 0x80000000UL) != 0;
}

static int is_nan(double x) { return __fpclassify(x) == FP_NAN; }

double fabs(double x) { return make(high(x) & 0x7FFFFFFFUL, low(x)); }

double copysign(double x, double y) {
  return make((high(x) & 0x7FFFFFFFUL) | (high(y) & 0x80000000UL), low(x));
}

double fmin(double x, double y) {
  if (is_nan(x)) return y;
  if (is_nan(y)) return x;
  if (x == y) return __signbit(x) ? x : y;
  return x < y ? x : y;
}

double fmax(double x, double y) {
  if (is_nan(x)) return y;
  if (is_nan(y)) return x;
  if (x == y) return __signbit(x) ? y : x;
  return x > y ? x : y;
}

double fdim(double x, double y) {
  if (is_nan(x) || is_nan(y)) return x + y;
  return x > y ? x - y : 0.0;
}

/* x with the fraction bits below 2^0 cleared (toward zero). */
double trunc(double x) {
  unsigned long hi = high(x), lo = low(x);
  int e = (int)((hi >> 20) & 0x7FF) - 1023;
  if (e < 0) return make(hi & 0x80000000UL, 0);
  if (e >= 52) return x;
  if (e < 20) return make(hi & ~(0x000FFFFFUL >> e), 0);
  return make(hi, lo & ~(0xFFFFFFFFUL >> (e - 20)));
}

double floor(double x) {
  double t = trunc(x);
  return (t != x && x < 0) ? t - 1.0 : t;
}

double ceil(double x) {
  double t = trunc(x);
  return (t != x && x > 0) ? t + 1.0 : t;
}

double round(double x) {
  double t = trunc(x);
  double f = x - t;
  if (f >= 0.5) return t + 1.0;
  if (f <= -0.5) return t - 1.0;
  return t;
}

double ldexp(double x, int n) {
  unsigned long hi = high(x);
  int e = (int)((hi >> 20) & 0x7FF);
  long k;
  if (e == 0x7FF || x == 0) return x;
  if (e == 0) {
    /* subnormal: make it normal first */
    x *= 18014398509481984.0; /* 2^54 */
    hi = high(x);
    e = (int)((hi >> 20) & 0x7FF) - 54;
  }
  k = (long)e + n;
  if (k > 2046) return copysign(HUGE_VAL, x);
  if (k > 0) return make((hi & 0x800FFFFFUL) | ((unsigned long)k << 20), low(x));
  if (k < -53) return copysign(0.0, x);
  /* the result is subnormal: one rounding multiplication */
  return make((hi & 0x800FFFFFUL) | ((unsigned long)(k + 54) << 20), low(x)) *
         5.551115123125783e-17; /* 2^-54 */
}

double frexp(double x, int* exp) {
  unsigned long hi = high(x);
  int e = (int)((hi >> 20) & 0x7FF);
  *exp = 0;
  if (e == 0x7FF || x == 0) return x;
  if (e == 0) {
    x *= 18014398509481984.0;
    hi = high(x);
    e = (int)((hi >> 20) & 0x7FF) - 54;
  }
  *exp = e - 1022;
  return make((hi & 0x800FFFFFUL) | 0x3FE00000UL, low(x));
}

double modf(double x, double* ip) {
  double t = trunc(x);
  *ip = t;
  if (__fpclassify(x) == FP_INFINITE) return copysign(0.0, x);
  return copysign(x - t, x);
}

/* The remainder of x / y with x's sign, exactly: the significands are
   divided as integers, bit by bit. */
double fmod(double x, double y) {
  unsigned long hx = high(x), hy = high(y);
  int ex = (int)((hx >> 20) & 0x7FF), ey = (int)((hy >> 20) & 0x7FF);
  unsigned long long mx, my;
  unsigned long sign = hx & 0x80000000UL;
  if (is_nan(x) || is_nan(y) || ex == 0x7FF || y == 0) return (x * y) / (x * y);
  if (ey == 0x7FF) return x;
  if (fabs(x) < fabs(y)) return x;
  mx = ((unsigned long long)(hx & 0xFFFFFUL) << 32) | low(x);
  my = ((unsigned long long)(hy & 0xFFFFFUL) << 32) | low(y);
  if (ex)
    mx |= 1ULL << 52;
  else
    ex = 1;
  if (ey)
    my |= 1ULL << 52;
  else
    ey = 1;
  for (; ex > ey; --ex) {
    if (mx >= my) mx -= my;
    mx <<= 1;
  }
  if (mx >= my) mx -= my;
  if (mx == 0) return make(sign, 0);
  while (mx < (1ULL << 52) && ex > 1) {
    mx <<= 1;
    --ex;
  }
  if (mx < (1ULL << 52)) ex = 0; /* subnormal */
  return make(sign | ((unsigned long)ex << 20) | ((unsigned long)(mx >> 32) & 0xFFFFFUL),
              (unsigned long)mx);
}

/* The correctly rounded square root: the root of the significand is found
   bit by bit, one more bit than needed and the remainder for rounding. */
double sqrt(double x) {
  unsigned long hx = high(x);
  int e = (int)((hx >> 20) & 0x7FF);
  unsigned long long m, r = 0, rem = 0, bit;
  int i;
  if (is_nan(x)) return x + x;
  if (x == 0) return x;
  if (hx & 0x80000000UL) return (x - x) / (x - x);
  if (e == 0x7FF) return x;
  m = ((unsigned long long)(hx & 0xFFFFFUL) << 32) | low(x);
  if (e == 0) {
    e = 1;
    while (!(m & (1ULL << 52))) {
      m <<= 1;
      --e;
    }
  } else {
    m |= 1ULL << 52;
  }
  e -= 1023;
  if (e & 1) {
    m <<= 1;
    --e;
  }
  /* m holds 53 or 54 bits with the point after bit 52; the root of
     m * 2^54 has 54 bits, with the point after bit 53. Two bits of the
     radicand per bit of the root, read from the top: bit 53 of m first. */
  m <<= 10;
  for (i = 0; i < 54; ++i) {
    rem = (rem << 2) | (m >> 62);
    m <<= 2;
    bit = (r << 2) | 1;
    r <<= 1;
    if (rem >= bit) {
      rem -= bit;
      r |= 1;
    }
  }
  /* r: 54 bits, the root with its point after bit 53 */
  {
    int round_bit = (int)(r & 1), carry = 0;
    r >>= 1;
    if (round_bit && (rem != 0 || (r & 1))) ++r;
    if (r >> 53) {
      r >>= 1;
      carry = 1;
    }
    e = e / 2 + 1023 + carry;
  }
  return make(((unsigned long)e << 20) | ((unsigned long)(r >> 32) & 0xFFFFFUL), (unsigned long)r);
}

double fma(double x, double y, double z) {
  /* x*y exactly as hi + lo (Dekker's product), then two sums */
  const double split = 134217729.0; /* 2^27 + 1 */
  double p = x * y, xh, xl, yh, yl, t, lo;
  if (!isfinite(p) || x == 0 || y == 0) return p + z;
  t = split * x;
  xh = t - (t - x);
  xl = x - xh;
  t = split * y;
  yh = t - (t - y);
  yl = y - yh;
  lo = ((xh * yh - p) + xh * yl + xl * yh) + xl * yl;
  {
    double s = p + z;
    double bb = s - p;
    double err = (p - (s - bb)) + (z - bb);
    return s + (err + lo);
  }
}

double hypot(double x, double y) {
  double a = fabs(x), b = fabs(y), t;
  if (__fpclassify(a) == FP_INFINITE || __fpclassify(b) == FP_INFINITE) return HUGE_VAL;
  if (is_nan(a) || is_nan(b)) return a + b;
  if (a < b) {
    t = a;
    a = b;
    b = t;
  }
  if (a == 0) return 0;
  t = b / a;
  return a * sqrt(1.0 + t * t);
}

/* ---- exponentials and logarithms ---------------------------------------- */

static const double ln2_hi = 6.93147180369123816490e-01; /* exact in 32 bits */
static const double ln2_lo = 1.90821492927058770002e-10;
static const double inv_ln2 = 1.44269504088896338700e+00;

double exp(double x) {
  double k, r, s, term;
  int i, n;
  if (is_nan(x)) return x + x;
  if (x > 709.782712893384) return HUGE_VAL;
  if (x < -745.1332191019412) return 0.0;
  k = floor(x * inv_ln2 + 0.5);
  r = (x - k * ln2_hi) - k * ln2_lo;
  /* e^r for |r| <= ln2/2 by its series */
  s = 1.0;
  term = 1.0;
  for (i = 1; i < 20; ++i) {
    term *= r / i;
    s += term;
  }
  n = (int)k;
  return ldexp(s, n);
}

double log(double x) {
  int k;
  double m, s, s2, sum, term;
  int i;
  if (is_nan(x)) return x + x;
  if (x < 0) return (x - x) / (x - x);
  if (x == 0) return -HUGE_VAL;
  if (__fpclassify(x) == FP_INFINITE) return x;
  m = frexp(x, &k);
  if (m < 0.70710678118654752440) {
    m *= 2;
    --k;
  }
  /* log m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.1716 */
  s = (m - 1) / (m + 1);
  s2 = s * s;
  sum = 0;
  term = s;
  for (i = 1; i < 40; i += 2) {
    sum += term / i;
    term *= s2;
  }
  return (k * ln2_lo + 2 * sum) + k * ln2_hi;
}

double log10(double x) { return log(x) * 0.43429448190325182765; }
double log2(double x) { return log(x) * 1.44269504088896340736; }

double pow(double x, double y) {
  double r;
  if (y == 0) return 1.0;
  if (x == 1) return 1.0;
  if (is_nan(x) || is_nan(y)) return x + y;
  if (x < 0) {
    double yi = trunc(y);
    if (yi != y) return (x - x) / (x - x);
    r = exp(y * log(-x));
    /* an odd integer power keeps the sign */
    if (fabs(yi) < 9007199254740992.0 && fmod(yi, 2.0) != 0) r = -r;
    return r;
  }
  if (x == 0) return y > 0 ? 0.0 : HUGE_VAL;
  return exp(y * log(x));
}

/* ---- trigonometry ------------------------------------------------------ */

static const double pio2_1 = 1.57079632673412561417e+00; /* pi/2 in three parts */
static const double pio2_2 = 6.07710050650619224932e-11;
static const double pio2_3 = 2.02226624879595063154e-21;
static const double inv_pio2 = 6.36619772367581382433e-01;

/* x - n * pi/2 with n the nearest integer; the quadrant in *q. */
static double reduce(double x, int* q) {
  double n = floor(x * inv_pio2 + 0.5);
  *q = (int)fmod(n, 4.0);
  if (*q < 0) *q += 4;
  return ((x - n * pio2_1) - n * pio2_2) - n * pio2_3;
}

static double sin_series(double r) {
  double r2 = r * r, term = r, s = r;
  int i;
  for (i = 2; i < 30; i += 2) {
    term *= -r2 / (i * (i + 1.0));
    s += term;
  }
  return s;
}

static double cos_series(double r) {
  double r2 = r * r, term = 1.0, s = 1.0;
  int i;
  for (i = 1; i < 30; i += 2) {
    term *= -r2 / (i * (i + 1.0));
    s += term;
  }
  return s;
}

double sin(double x) {
  int q;
  double r;
  if (!isfinite(x)) return (x - x) / (x - x);
  if (fabs(x) < 0.7853981633974483) return sin_series(x);
  r = reduce(x, &q);
  switch (q) {
    case 0: return sin_series(r);
    case 1: return cos_series(r);
    case 2: return -sin_series(r);
    default: return -cos_series(r);
  }
}

double cos(double x) {
  int q;
  double r;
  if (!isfinite(x)) return (x - x) / (x - x);
  if (fabs(x) < 0.7853981633974483) return cos_series(x);
  r = reduce(x, &q);
  switch (q) {
    case 0: return cos_series(r);
    case 1: return -sin_series(r);
    case 2: return -cos_series(r);
    default: return sin_series(r);
  }
}

double tan(double x) {
  int q;
  double r;
  if (!isfinite(x)) return (x - x) / (x - x);
  r = fabs(x) < 0.7853981633974483 ? (q = 0, x) : reduce(x, &q);
  return (q & 1) ? -cos_series(r) / sin_series(r) : sin_series(r) / cos_series(r);
}

static const double pi_hi = 3.14159265358979311600e+00;
static const double pi_lo = 1.22464679914735317720e-16;

/* atan for 0 <= t <= 1 */
static double atan_unit(double t) {
  double base = 0, s, t2, term;
  int i, sixth = 0;
  if (t > 0.2679491924311227) { /* tan(pi/12) */
    t = (t * 1.7320508075688772 - 1) / (1.7320508075688772 + t);
    sixth = 1;
  }
  t2 = t * t;
  s = 0;
  term = t;
  for (i = 1; i < 60; i += 2) {
    s += term / i;
    term *= -t2;
  }
  if (sixth) base = 0.52359877559829887308; /* pi/6 */
  return base + s;
}

double atan(double x) {
  double a = fabs(x), r;
  if (is_nan(x)) return x + x;
  if (a > 1)
    r = (pi_hi / 2 - atan_unit(1 / a)) + pi_lo / 2;
  else
    r = atan_unit(a);
  return copysign(r, x);
}

double atan2(double y, double x) {
  double r;
  if (is_nan(x) || is_nan(y)) return x + y;
  if (x == 0 && y == 0) return __signbit(x) ? copysign(pi_hi, y) : copysign(0.0, y);
  if (__fpclassify(x) == FP_INFINITE && __fpclassify(y) == FP_INFINITE)
    return copysign(x > 0 ? pi_hi / 4 : 3 * pi_hi / 4, y);
  if (x == 0) return copysign(pi_hi / 2, y);
  r = atan(fabs(y / x));
  if (x < 0) r = (pi_hi - r) + pi_lo;
  return copysign(r, y);
}

double asin(double x) {
  if (is_nan(x)) return x + x;
  if (fabs(x) > 1) return (x - x) / (x - x);
  return atan2(x, sqrt((1 - x) * (1 + x)));
}

double acos(double x) {
  if (is_nan(x)) return x + x;
  if (fabs(x) > 1) return (x - x) / (x - x);
  return atan2(sqrt((1 - x) * (1 + x)), x);
}

/* ---- hyperbolic functions ---------------------------------------------- */

/* e^x - 1, exact near 0 by the series */
static double expm1_small(double x) {
  double s = 0, term = 1;
  int i;
  for (i = 1; i < 25; ++i) {
    term *= x / i;
    s += term;
  }
  return s;
}

/* Past 709 e^a overflows while e^a / 2 does not: halve the square root. */
static double half_exp(double a) {
  double t;
  if (a < 709) return 0.5 * exp(a);
  t = exp(0.5 * a);
  return (0.5 * t) * t;
}

double sinh(double x) {
  double a = fabs(x);
  if (is_nan(x)) return x + x;
  if (a < 0.5) return copysign((expm1_small(a) - expm1_small(-a)) * 0.5, x);
  if (a < 22) return copysign(0.5 * (exp(a) - 1 / exp(a)), x);
  return copysign(half_exp(a), x);
}

double cosh(double x) {
  double a = fabs(x);
  if (is_nan(x)) return x + x;
  if (a < 22) return 0.5 * (exp(a) + 1 / exp(a));
  return half_exp(a);
}

double tanh(double x) {
  double a = fabs(x), t;
  if (is_nan(x)) return x + x;
  if (a > 22) return copysign(1.0, x);
  if (a < 0.5) {
    t = expm1_small(2 * a);
    return copysign(t / (t + 2), x);
  }
  t = exp(2 * a);
  return copysign(1 - 2 / (t + 1), x);
}

/* ---- float forms: computed in double, rounded once --------------------- */

float fabsf(float x) { return (float)fabs(x); }
float copysignf(float x, float y) { return (float)copysign(x, y); }
float floorf(float x) { return (float)floor(x); }
float ceilf(float x) { return (float)ceil(x); }
float truncf(float x) { return (float)trunc(x); }
float roundf(float x) { return (float)round(x); }
float fmodf(float x, float y) { return (float)fmod(x, y); }
float sqrtf(float x) { return (float)sqrt(x); }
float sinf(float x) { return (float)sin(x); }
float cosf(float x) { return (float)cos(x); }
float tanf(float x) { return (float)tan(x); }
float atanf(float x) { return (float)atan(x); }
float atan2f(float y, float x) { return (float)atan2(y, x); }
float asinf(float x) { return (float)asin(x); }
float acosf(float x) { return (float)acos(x); }
float expf(float x) { return (float)exp(x); }
float logf(float x) { return (float)log(x); }
float log10f(float x) { return (float)log10(x); }
float powf(float x, float y) { return (float)pow(x, y); }
float ldexpf(float x, int n) { return (float)ldexp(x, n); }
float frexpf(float x, int* e) { return (float)frexp(x, e); }
