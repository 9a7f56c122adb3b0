/* math.o of libm.a: the double and float functions of <math.h>.

   The exact functions (fabs, copysign, fmin, fmax, fdim, trunc, floor,
   ceil, round, fmod, ldexp, frexp, modf, sqrt) work on the bits of the
   IEEE values. The others reduce their argument to a small interval
   (by multiples of ln 2, pi/2, or a power of two) and sum a series there,
   with the reduction constants split into a high part exact in double and
   a low correction. pow and the trigonometric functions carry the reduced
   argument in two doubles; beyond 823549 the reduction by pi/2 multiplies
   by the bits of 2/pi (Payne and Hanek). The float functions compute in
   double and round once. */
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

static void two_prod(double a, double b, double* hi, double* lo);
static void two_sum(double a, double b, double* hi, double* lo);
static void log_dd(double x, double* hi, double* lo);

/* sqrt(a^2 + b^2) with a and b scaled near 1, the squares and their sum in
   two doubles and one Newton correction of the root. */
double hypot(double x, double y) {
  double a = fabs(x), b = fabs(y), t, a2, a2l, b2, b2l, sum, suml, h, hh, hhl;
  int e;
  if (__fpclassify(a) == FP_INFINITE || __fpclassify(b) == FP_INFINITE) return HUGE_VAL;
  if (is_nan(a) || is_nan(b)) return a + b;
  if (a < b) {
    t = a;
    a = b;
    b = t;
  }
  if (a == 0) return 0;
  frexp(a, &e);
  if (b < ldexp(a, -60)) return a + b;
  a = ldexp(a, -e);
  b = ldexp(b, -e);
  two_prod(a, a, &a2, &a2l);
  two_prod(b, b, &b2, &b2l);
  two_sum(a2, b2, &sum, &suml);
  suml += a2l + b2l;
  h = sqrt(sum);
  two_prod(h, h, &hh, &hhl);
  h += (((sum - hh) - hhl) + suml) / (2.0 * h);
  return ldexp(h, e);
}

/* ---- exponentials and logarithms ---------------------------------------- */

static const double ln2_hi = 6.93147180369123816490e-01; /* exact in 32 bits */
static const double ln2_lo = 1.90821492927058770002e-10;
static const double inv_ln2 = 1.44269504088896338700e+00;

/* e^(x + xl) for a correction xl below x's last bit: reduced by multiples
   of ln 2, the series summed from its small end (Horner) so that only the
   last step rounds at the result's size. */
static double exp_dd(double x, double xl) {
  double k, r, q;
  int i;
  k = floor(x * inv_ln2 + 0.5);
  r = ((x - k * ln2_hi) - k * ln2_lo) + xl;
  q = 1.0;
  for (i = 18; i > 0; --i) q = 1.0 + q * r / i;
  return ldexp(q, (int)k);
}

double exp(double x) {
  if (is_nan(x)) return x + x;
  if (x > 709.782712893384) return HUGE_VAL;
  if (x < -745.1332191019412) return 0.0;
  return exp_dd(x, 0.0);
}

/* log, log10 and log2 round log x carried in two doubles (log_dd below)
   once, the last two after a product with 1/ln 10 or 1/ln 2 in two. */
static double log_special(double x, int* done) {
  *done = 1;
  if (is_nan(x)) return x + x;
  if (x < 0) return (x - x) / (x - x);
  if (x == 0) return -HUGE_VAL;
  if (__fpclassify(x) == FP_INFINITE) return x;
  *done = 0;
  return 0;
}

static double log_scaled(double x, double c_hi, double c_lo) {
  double h, l, p, pe;
  int done;
  double r = log_special(x, &done);
  if (done) return r;
  log_dd(x, &h, &l);
  if (c_hi == 1.0) return h + l;
  two_prod(h, c_hi, &p, &pe);
  return p + (pe + h * c_lo + l * c_hi);
}

double log(double x) { return log_scaled(x, 1.0, 0.0); }
double log10(double x) {
  return log_scaled(x, 4.34294481903251816668e-01, 1.09831965021676507274e-17);
}
double log2(double x) {
  return log_scaled(x, 1.44269504088896338700e+00, 2.03552737409310331110e-17);
}

/* ---- pow: log and exp carried in two doubles --------------------------- */

/* a * b = *hi + *lo exactly, by Dekker's splitting (no fused multiply). */
static void two_prod(double a, double b, double* hi, double* lo) {
  const double split = 134217729.0; /* 2^27 + 1 */
  double c, ah, al, bh, bl, p = a * b;
  c = split * a;
  ah = c - (c - a);
  al = a - ah;
  c = split * b;
  bh = c - (c - b);
  bl = b - bh;
  *hi = p;
  *lo = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

/* a + b = *hi + *lo exactly. */
static void two_sum(double a, double b, double* hi, double* lo) {
  double s = a + b, bb = s - a;
  *hi = s;
  *lo = (a - (s - bb)) + (b - bb);
}

static const double two_thirds_hi = 6.66666666666666629659e-01;
static const double two_thirds_lo = 3.70074341541718826e-17;

/* log x = *hi + *lo for a positive finite x, to about 2^-100 relative:
   x = m 2^k with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh s for
   s = (m - 1) / (m + 1); s and the s^3 term are carried in two doubles,
   the rest of the series (below 2^-14 of the result) in one. */
static void log_dd(double x, double* hi, double* lo) {
  int k, i;
  double m, f, g, gl, s, sl, p, pe, s2, s2l, s3, s3l, t3, t3l, tail, h, e, h2, e2;
  m = frexp(x, &k);
  if (m < 0.70710678118654752440) {
    m *= 2;
    --k;
  }
  f = m - 1.0; /* exact */
  two_sum(m, 1.0, &g, &gl);
  s = f / g;
  two_prod(s, g, &p, &pe);
  sl = (((f - p) - pe) - s * gl) / g;
  /* (2/3) s^3 */
  two_prod(s, s, &s2, &s2l);
  two_prod(s2, s, &s3, &s3l);
  s3l += s2l * s + 3.0 * s2 * sl;
  two_prod(s3, two_thirds_hi, &t3, &t3l);
  t3l += s3l * two_thirds_hi + s3 * two_thirds_lo;
  /* 2 s^5/5 + 2 s^7/7 + ... */
  tail = 0.0;
  for (i = 27; i >= 5; i -= 2) tail = tail * s2 + 2.0 / i;
  tail *= s3 * s2;
  two_sum(2.0 * s, t3, &h, &e);
  e += 2.0 * sl + t3l + tail;
  two_sum(h, e, &h, &e);
  two_sum(k * ln2_hi, h, &h2, &e2);
  e2 += e + k * ln2_lo;
  two_sum(h2, e2, hi, lo);
}

static int is_odd_integer(double y) {
  return trunc(y) == y && fabs(y) < 9007199254740992.0 && fmod(y, 2.0) != 0;
}

double pow(double x, double y) {
  double ax, l, ll, e, el, r;
  int negative = 0;
  if (y == 0) return 1.0;
  if (x == 1) return 1.0;
  if (is_nan(x) || is_nan(y)) return x + y;
  ax = fabs(x);
  if (__fpclassify(y) == FP_INFINITE) {
    if (ax == 1) return 1.0;
    return (ax < 1) == (y < 0) ? HUGE_VAL : 0.0;
  }
  if (__signbit(x)) {
    if (trunc(y) != y) {
      if (__fpclassify(x) == FP_INFINITE) return y > 0 ? HUGE_VAL : 0.0;
      if (x != 0) return (x - x) / (x - x);
    }
    negative = is_odd_integer(y);
  }
  if (ax == 0 || __fpclassify(x) == FP_INFINITE) {
    r = (ax == 0) == (y < 0) ? HUGE_VAL : 0.0;
    return negative ? -r : r;
  }
  log_dd(ax, &l, &ll);
  if (fabs(y) > 1e300) {
    e = y * l;
    el = 0.0;
  } else {
    two_prod(y, l, &e, &el);
    el += y * ll;
    two_sum(e, el, &e, &el);
  }
  if (e > 709.782712893384)
    r = HUGE_VAL;
  else if (e < -745.1332191019412)
    r = 0.0;
  else
    r = exp_dd(e, el);
  return negative ? -r : r;
}

/* ---- trigonometry ------------------------------------------------------ */

static const double pio2_1 = 1.57079632673412561417e+00; /* pi/2 in 33, 33 and 53 bits */
static const double pio2_2 = 6.07710050630396597660e-11;
static const double pio2_3 = 2.02226624879595063154e-21;
static const double pio2_hi = 1.57079632679489655800e+00; /* pi/2 in two */
static const double pio2_lo = 6.12323399573676603587e-17;
static const double inv_pio2 = 6.36619772367581382433e-01;

/* The fraction of 2/pi in 32-bit words, most significant first. */
static const unsigned long two_over_pi[37] = {
    0xA2F9836EUL, 0x4E441529UL, 0xFC2757D1UL, 0xF534DDC0UL,
    0xDB629599UL, 0x3C439041UL, 0xFE5163ABUL, 0xDEBBC561UL,
    0xB7246E3AUL, 0x424DD2E0UL, 0x06492EEAUL, 0x09D1921CUL,
    0xFE1DEB1CUL, 0xB129A73EUL, 0xE88235F5UL, 0x2EBB4484UL,
    0xE99C7026UL, 0xB45F7E41UL, 0x3991D639UL, 0x835339F4UL,
    0x9C845F8BUL, 0xBDF9283BUL, 0x1FF897FFUL, 0xDE05980FUL,
    0xEF2F118BUL, 0x5A0A6D1FUL, 0x6D367ECFUL, 0x27CB09B7UL,
    0x4F463F66UL, 0x9E5FEA2DUL, 0x7527BAC7UL, 0xEBE5F17BUL,
    0x3D0739F7UL, 0x8A5292EAUL, 0x6BFB5FB1UL, 0x1F8D5D08UL,
    0x56033046UL};

static unsigned long two_over_pi_word(int i) { return i < 0 ? 0 : two_over_pi[i]; }

/* x - n pi/2 = *r + *rl for a large |x| (Payne and Hanek): x = M 2^e is
   multiplied by a 288-bit window of 2/pi's bits, chosen so that the bits
   before it only add multiples of 4 and those after it less than 2^-139;
   the product's integer part gives the quadrant, its fraction (to 2^-128)
   times pi/2 the reduced argument. Returns n mod 4. */
static int reduce_large(double x, double* r, double* rl) {
  unsigned long hi = high(x), lo = low(x), m[3], w[9], p[12], f[4];
  unsigned long long t, carry;
  int e = (int)((hi >> 20) & 0x7FF) - 1075, e32, sh, w0, i, k, q, negative;
  double h, l, ph, pl;
  hi = (hi & 0xFFFFFUL) | 0x100000UL;
  e32 = e >= 0 ? e / 32 : -((31 - e) / 32);
  sh = e - 32 * e32;
  m[0] = (lo << sh) & 0xFFFFFFFFUL;
  m[1] = sh ? ((hi << sh) | (lo >> (32 - sh))) & 0xFFFFFFFFUL : hi;
  m[2] = sh ? hi >> (32 - sh) : 0;
  w0 = e32 - 2;
  for (k = 0; k < 9; ++k) w[k] = two_over_pi_word(w0 + 8 - k);
  for (i = 0; i < 12; ++i) p[i] = 0;
  for (i = 0; i < 3; ++i) {
    carry = 0;
    for (k = 0; k < 9; ++k) {
      t = (unsigned long long)m[i] * w[k] + p[i + k] + carry;
      p[i + k] = (unsigned long)(t & 0xFFFFFFFFUL);
      carry = t >> 32;
    }
    p[i + 9] = (unsigned long)carry;
  }
  /* the binary point lies between p[7] and p[6] */
  q = (int)(p[7] & 3);
  for (i = 0; i < 4; ++i) f[i] = p[6 - i];
  /* nearest n: a fraction of a half or more becomes fraction - 1, negated
     here while exact */
  negative = (f[0] & 0x80000000UL) != 0;
  if (negative) {
    q = (q + 1) & 3;
    for (i = 0; i < 4; ++i) f[i] = ~f[i] & 0xFFFFFFFFUL;
    for (i = 3; i >= 0; --i) {
      f[i] = (f[i] + 1) & 0xFFFFFFFFUL;
      if (f[i] != 0) break;
    }
  }
  two_sum(f[0] * 2.3283064365386963e-10, f[1] * 5.4210108624275222e-20, &h, &l);
  l += f[2] * 1.2621774483536189e-29 + f[3] * 2.9387358770557188e-39;
  two_sum(h, l, &h, &l);
  if (negative) {
    h = -h;
    l = -l;
  }
  two_prod(h, pio2_hi, &ph, &pl);
  pl += h * pio2_lo + l * pio2_hi;
  two_sum(ph, pl, r, rl);
  return q;
}

/* x - n pi/2 = *r + *rl with n the nearest integer; returns n mod 4. */
static int reduce(double x, double* r, double* rl) {
  double ax = fabs(x), n, t, w, e;
  int q;
  if (ax > 823549.0) { /* n * pio2_1 would no longer be exact */
    q = reduce_large(ax, r, rl);
    if (x < 0) {
      *r = -*r;
      *rl = -*rl;
      q = (4 - q) & 3;
    }
    return q;
  }
  n = floor(x * inv_pio2 + 0.5);
  q = (int)fmod(n, 4.0);
  if (q < 0) q += 4;
  t = x - n * pio2_1; /* exact */
  two_sum(t, -(n * pio2_2), &w, &e);
  e -= n * pio2_3;
  two_sum(w, e, r, rl);
  return q;
}

/* sin(r + rl) = *hi + *lo and cos(r + rl) = *hi + *lo for |r| <= pi/4 and
   rl below r's last bit: the series' tails (Taylor, summed from the small
   end) are added to their leading terms once. */
static const double sin_c[] = {-1.66666666666666657415e-01, 8.33333333333333321769e-03,
                               -1.98412698412698412526e-04, 2.75573192239858925110e-06,
                               -2.50521083854417202239e-08, 1.60590438368216133380e-10,
                               -7.64716373181981641285e-13, 2.81145725434552060775e-15,
                               -8.22063524662432949554e-18, 1.95729410633912630693e-20,
                               -3.86817017063068403773e-23};
static const double cos_c[] = {4.16666666666666643537e-02,  -1.38888888888888894189e-03,
                               2.48015873015873015658e-05,  -2.75573192239858882758e-07,
                               2.08767569878680989792e-09,  -1.14707455977297247137e-11,
                               4.77947733238738529744e-14,  -1.56192069685862252640e-16,
                               4.11031762331216484291e-19,  -8.89679139245057328675e-22};

static void sin_dd(double r, double rl, double* hi, double* lo) {
  double z = r * r, p = 0.0, tail;
  int k;
  for (k = 10; k >= 0; --k) p = p * z + sin_c[k];
  tail = r * z * p + rl * (1.0 - 0.5 * z);
  two_sum(r, tail, hi, lo);
}

static void cos_dd(double r, double rl, double* hi, double* lo) {
  double z, zl, hz, w, p = 0.0, corr;
  int k;
  two_prod(r, r, &z, &zl);
  for (k = 9; k >= 0; --k) p = p * z + cos_c[k];
  hz = 0.5 * z;
  w = 1.0 - hz;
  corr = (((1.0 - w) - hz) - (0.5 * zl + r * rl)) + z * z * p;
  two_sum(w, corr, hi, lo);
}

static double sin_or_cos(double x, int cosine) {
  double r, rl, h, l;
  int q;
  if (!isfinite(x)) return (x - x) / (x - x);
  if (fabs(x) < 0.7853981633974483) {
    r = x;
    rl = 0.0;
    q = 0;
  } else {
    q = reduce(x, &r, &rl);
  }
  q = (q + cosine) & 3;
  if (q & 1)
    cos_dd(r, rl, &h, &l);
  else
    sin_dd(r, rl, &h, &l);
  return q & 2 ? -h : h;
}

double sin(double x) { return sin_or_cos(x, 0); }
double cos(double x) { return sin_or_cos(x, 1); }

/* tan = sin / cos with both in two doubles and one correction step. */
double tan(double x) {
  double r, rl, sh, sl, ch, cl, t, ph, pl, tl;
  int q;
  if (!isfinite(x)) return (x - x) / (x - x);
  if (fabs(x) < 0.7853981633974483) {
    r = x;
    rl = 0.0;
    q = 0;
  } else {
    q = reduce(x, &r, &rl);
  }
  sin_dd(r, rl, &sh, &sl);
  cos_dd(r, rl, &ch, &cl);
  if (q & 1) { /* -cos / sin */
    double th = sh, tl2 = sl;
    sh = -ch;
    sl = -cl;
    ch = th;
    cl = tl2;
  }
  t = sh / ch;
  two_prod(t, ch, &ph, &pl);
  tl = (((sh - ph) - pl) + sl - t * cl) / ch;
  return t + tl;
}

static const double pi_hi = 3.14159265358979311600e+00;
static const double pi_lo = 1.22464679914735320717e-16;
static const double pi6_hi = 5.23598775598298926681e-01;
static const double pi6_lo = -5.36040883225545492420e-17;
static const double sqrt3_hi = 1.73205080756887719318e+00;
static const double sqrt3_lo = 1.00350842218069028024e-16;

/* (nh + nl) / (dh + dl) = *hi + *lo */
static void div_dd(double nh, double nl, double dh, double dl, double* hi, double* lo) {
  double q = nh / dh, p, pe;
  two_prod(q, dh, &p, &pe);
  *hi = q;
  *lo = (((nh - p) - pe) + nl - q * dl) / dh;
}

/* atan(t + tl) = *hi + *lo for 0 <= t <= 1: above tan(pi/12) by
   atan t = pi/6 + atan((t sqrt 3 - 1) / (sqrt 3 + t)), the quotient in two
   doubles; the series' tail is added to its leading term once. */
static void atan_dd(double t, double tl, double* hi, double* lo) {
  double bh = 0.0, bl = 0.0, z, p = 0.0, tail, h, l;
  int k;
  if (t > 0.2679491924311227) {
    double nh, nl, dh, dl, x, xl;
    two_prod(t, sqrt3_hi, &x, &xl);
    xl += t * sqrt3_lo + tl * sqrt3_hi;
    two_sum(x, -1.0, &nh, &nl);
    nl += xl;
    two_sum(sqrt3_hi, t, &dh, &dl);
    dl += sqrt3_lo + tl;
    div_dd(nh, nl, dh, dl, &t, &tl);
    bh = pi6_hi;
    bl = pi6_lo;
  }
  z = t * t;
  for (k = 41; k >= 3; k -= 2) p = p * -z + 1.0 / k;
  tail = -t * z * p + tl / (1.0 + z);
  two_sum(bh, t, &h, &l);
  l += bl + tail;
  two_sum(h, l, hi, lo);
}

/* atan(n / d) = *hi + *lo for n, d >= 0 in two doubles, not both 0. */
static void atan_ratio(double nh, double nl, double dh, double dl, double* hi, double* lo) {
  double t, tl, h, l;
  if (nh <= dh) {
    div_dd(nh, nl, dh, dl, &t, &tl);
    atan_dd(t, tl, hi, lo);
    return;
  }
  div_dd(dh, dl, nh, nl, &t, &tl);
  atan_dd(t, tl, &h, &l);
  two_sum(0.5 * pi_hi, -h, hi, lo);
  *lo += 0.5 * pi_lo - l;
}

/* y and x scaled by one power of two into the range where the products of
   two_prod cannot overflow or lose bits */
static void scale_pair(double* y, double* x) {
  int ey, ex, e;
  frexp(*y, &ey);
  frexp(*x, &ex);
  e = ey > ex ? ey : ex;
  if (e > 500 || e < -400) {
    *y = ldexp(*y, -e);
    *x = ldexp(*x, -e);
  }
}

double atan(double x) {
  double a = fabs(x), h, l;
  if (is_nan(x)) return x + x;
  if (__fpclassify(x) == FP_INFINITE) return copysign(0.5 * pi_hi, x);
  if (a < 1e-9) return x;
  if (a > 1e300) return copysign(0.5 * pi_hi, x);
  atan_ratio(a, 0.0, 1.0, 0.0, &h, &l);
  return copysign(h + l, x);
}

/* atan(ny / dx) placed in the quadrant of (dx, ny's sign) */
static double atan2_dd(double yh, double yl, double xh, double xl) {
  double h, l, ay = fabs(yh), ayl = yh < 0 ? -yl : yl;
  atan_ratio(ay, ayl, fabs(xh), xh < 0 ? -xl : xl, &h, &l);
  if (xh < 0 || (xh == 0 && __signbit(xh))) {
    double h2, l2;
    two_sum(pi_hi, -h, &h2, &l2);
    h = h2;
    l = l2 + (pi_lo - l);
  }
  return copysign(h + l, yh);
}

double atan2(double y, double x) {
  if (is_nan(x) || is_nan(y)) return x + y;
  if (x == 0 && y == 0) return __signbit(x) ? copysign(pi_hi, y) : copysign(0.0, y);
  if (__fpclassify(x) == FP_INFINITE && __fpclassify(y) == FP_INFINITE)
    return copysign(x > 0 ? pi_hi / 4 : 3 * pi_hi / 4, y);
  if (__fpclassify(x) == FP_INFINITE) return x > 0 ? copysign(0.0, y) : copysign(pi_hi, y);
  if (__fpclassify(y) == FP_INFINITE || x == 0) return copysign(pi_hi / 2, y);
  if (y == 0) return __signbit(x) ? copysign(pi_hi, y) : y;
  scale_pair(&y, &x);
  if (fabs(y) < fabs(x) * 1e-300) return x > 0 ? y / x : copysign(pi_hi, y);
  return atan2_dd(y, 0.0, x, 0.0);
}

/* sqrt(1 - x^2) = *hi + *lo for |x| <= 1 */
static void cos_of_sine(double x, double* hi, double* lo) {
  double a = fabs(x), w, wl, h, hh, hhl;
  if (a <= 0.5) {
    double x2, x2l;
    two_prod(a, a, &x2, &x2l);
    two_sum(1.0, -x2, &w, &wl);
    wl -= x2l;
  } else {
    double d = 1.0 - a, s, sl; /* exact */
    two_sum(1.0, a, &s, &sl);
    two_prod(d, s, &w, &wl);
    wl += d * sl;
  }
  h = sqrt(w);
  if (h == 0) {
    *hi = *lo = 0.0;
    return;
  }
  two_prod(h, h, &hh, &hhl);
  *hi = h;
  *lo = (((w - hh) - hhl) + wl) / (2.0 * h);
}

double asin(double x) {
  double c, cl;
  if (is_nan(x)) return x + x;
  if (fabs(x) > 1) return (x - x) / (x - x);
  if (fabs(x) < 1e-9 || x == 0) return x;
  cos_of_sine(x, &c, &cl);
  if (c == 0) return copysign(0.5 * pi_hi, x);
  return atan2_dd(x, 0.0, c, cl);
}

double acos(double x) {
  double c, cl;
  if (is_nan(x)) return x + x;
  if (fabs(x) > 1) return (x - x) / (x - x);
  if (x == 1) return 0.0;
  if (x == -1) return pi_hi;
  if (x == 0) return 0.5 * pi_hi;
  cos_of_sine(x, &c, &cl);
  return atan2_dd(c, cl, x, 0.0);
}

/* ---- hyperbolic functions ---------------------------------------------- */

/* Past 709 e^a overflows while e^a / 2 does not: halve the square root. */
static double half_exp(double a) {
  double t;
  if (a < 709) return 0.5 * exp(a);
  t = exp(0.5 * a);
  return (0.5 * t) * t;
}

/* sinh a and cosh a in two doubles for 0 <= a <= 1: their series' tails
   (nested, summed from the small end) added to a and 1 once. */
static void sinh_cosh_dd(double a, double* sh, double* shl, double* ch, double* chl) {
  double z, zl, qs = 1.0, qc = 1.0;
  int k;
  two_prod(a, a, &z, &zl);
  for (k = 12; k >= 2; --k) {
    qs = 1.0 + qs * z / ((2.0 * k) * (2.0 * k + 1.0));
    qc = 1.0 + qc * z / ((2.0 * k - 1.0) * (2.0 * k));
  }
  two_sum(a, a * z * qs / 6.0, sh, shl);
  two_sum(1.0, 0.5 * z * qc + 0.5 * zl, ch, chl);
}

double sinh(double x) {
  double a = fabs(x), sh, shl, ch, chl;
  if (is_nan(x)) return x + x;
  if (a < 1e-9) return x;
  if (a <= 1) {
    sinh_cosh_dd(a, &sh, &shl, &ch, &chl);
    return copysign(sh + shl, x);
  }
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
  double a = fabs(x), t, sh, shl, ch, chl, th, tl;
  if (is_nan(x)) return x + x;
  if (a > 22) return copysign(1.0, x);
  if (a < 1e-9) return x;
  if (a <= 1) {
    sinh_cosh_dd(a, &sh, &shl, &ch, &chl);
    div_dd(sh, shl, ch, chl, &th, &tl);
    return copysign(th + tl, x);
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
