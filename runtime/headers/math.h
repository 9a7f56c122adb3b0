/* da-zo: math.h */

#ifndef _MATH_H
#define _MATH_H

/* Equal to the plain types because FLT_EVAL_METHOD is 0. */
typedef float float_t;
typedef double double_t;

#define HUGE_VAL (1.0 / 0.0)
#define HUGE_VALF (1.0f / 0.0f)
#define HUGE_VALL (1.0L / 0.0L)
#define INFINITY (1.0f / 0.0f)
/* Compares unequal to everything, itself included, so use isnan to detect it. */
#define NAN (0.0f / 0.0f)
/* The order matters: isfinite relies on NaN and infinity being below FP_ZERO. */
#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4
/* Written as a subtraction because 2147483648 does not fit an int, so its negation would have a
   wider type. */
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN 2147483647
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* Errors are reported through errno only, so set it to 0 before a call and check it afterwards. */
#define math_errhandling MATH_ERRNO

#define M_E 2.7182818284590452354
#define M_LOG2E 1.4426950408889634074
#define M_LOG10E 0.43429448190325182765
#define M_LN2 0.69314718055994530942
#define M_LN10 2.30258509299404568402
#define M_PI 3.14159265358979323846
#define M_PI_2 1.57079632679489661923
#define M_PI_4 0.78539816339744830962
#define M_1_PI 0.31830988618379067154
#define M_2_PI 0.63661977236758134308
/* This is 2 divided by the square root of pi; M_2_PI is 2 divided by pi. */
#define M_2_SQRTPI 1.12837916709551257390
#define M_SQRT2 1.41421356237309504880
#define M_SQRT1_2 0.70710678118654752440

int __fpclassify(double x);
int __fpclassifyf(float x);
int __signbit(double x);
int __signbitf(float x);
/* The size picks the float or double classifier. A float needs its own: 1e-40f is subnormal as a
   float but normal once widened to double. Long double has double's format here, so the double
   version loses nothing. The argument is evaluated once, as sizeof does not evaluate it. */
#define fpclassify(x) (sizeof(x) == sizeof(float) ? __fpclassifyf(x) : __fpclassify(x))
#define isnan(x) (fpclassify(x) == FP_NAN)
#define isinf(x) (fpclassify(x) == FP_INFINITE)
/* Covers zero, subnormal and normal, the values 2 to 4. */
#define isfinite(x) (fpclassify(x) >= FP_ZERO)
#define isnormal(x) (fpclassify(x) == FP_NORMAL)
/* Tells -0.0 from 0.0, which x < 0 cannot. */
#define signbit(x) (sizeof(x) == sizeof(float) ? __signbitf(x) : __signbit(x))
#define isgreater(x, y) ((x) > (y))
#define isgreaterequal(x, y) ((x) >= (y))
#define isless(x, y) ((x) < (y))
#define islessequal(x, y) ((x) <= (y))
/* False when either side is NaN, unlike !=. Arguments can be evaluated twice here, so pass none
   with side effects. */
#define islessgreater(x, y) ((x) < (y) || (x) > (y))
#define isunordered(x, y) (isnan(x) || isnan(y))

/* Defined for -1 to 1; rounding that pushes an argument slightly past 1 gives NaN. */
double acos(double x);
float acosf(float x);
long double acosl(long double x);
double asin(double x);
float asinf(float x);
long double asinl(long double x);
double atan(double x);
float atanf(float x);
long double atanl(long double x);
double cos(double x);
float cosf(float x);
long double cosl(long double x);
double sin(double x);
float sinf(float x);
long double sinl(long double x);
double tan(double x);
float tanf(float x);
long double tanl(long double x);
double cosh(double x);
float coshf(float x);
long double coshl(long double x);
double sinh(double x);
float sinhf(float x);
long double sinhl(long double x);
double tanh(double x);
float tanhf(float x);
long double tanhl(long double x);
double acosh(double x);
float acoshf(float x);
long double acoshl(long double x);
double asinh(double x);
float asinhf(float x);
long double asinhl(long double x);
double atanh(double x);
float atanhf(float x);
long double atanhl(long double x);
double exp(double x);
float expf(float x);
long double expl(long double x);
double exp2(double x);
float exp2f(float x);
long double exp2l(long double x);
/* Keeps precision near zero: for 1e-20, exp(x) - 1 gives 0 while this gives 1e-20. log1p is its
   counterpart for logarithms. */
double expm1(double x);
float expm1f(float x);
long double expm1l(long double x);
double log(double x);
float logf(float x);
long double logl(long double x);
double log10(double x);
float log10f(float x);
long double log10l(long double x);
double log1p(double x);
float log1pf(float x);
long double log1pl(long double x);
double log2(double x);
float log2f(float x);
long double log2l(long double x);
double logb(double x);
float logbf(float x);
long double logbl(long double x);
double sqrt(double x);
float sqrtf(float x);
long double sqrtl(long double x);
double cbrt(double x);
float cbrtf(float x);
long double cbrtl(long double x);
double ceil(double x);
float ceilf(float x);
long double ceill(long double x);
double floor(double x);
float floorf(float x);
long double floorl(long double x);
double fabs(double x);
float fabsf(float x);
long double fabsl(long double x);
/* Halves go away from zero, whatever the rounding mode: 2.5 gives 3. rint follows the current
   mode, so by default 2.5 gives 2. */
double round(double x);
float roundf(float x);
long double roundl(long double x);
double trunc(double x);
float truncf(float x);
long double truncl(long double x);
double rint(double x);
float rintf(float x);
long double rintl(long double x);
/* Rounds like rint but does not raise FE_INEXACT. */
double nearbyint(double x);
float nearbyintf(float x);
long double nearbyintl(long double x);
double erf(double x);
float erff(float x);
long double erfl(long double x);
double erfc(double x);
float erfcf(float x);
long double erfcl(long double x);
/* Shifted by one against the factorial: tgamma(5) is 24. */
double tgamma(double x);
float tgammaf(float x);
long double tgammal(long double x);
/* Logarithm of the absolute value of gamma, usable where tgamma would overflow. */
double lgamma(double x);
float lgammaf(float x);
long double lgammal(long double x);
/* The ordinate comes first: atan2(1, 0) is pi/2. The signs of both arguments select the quadrant. */
double atan2(double x, double y);
float atan2f(float x, float y);
long double atan2l(long double x, long double y);
double pow(double x, double y);
float powf(float x, float y);
long double powl(long double x, long double y);
/* The result has the sign of the first argument: fmod(-7, 3) is -1. */
double fmod(double x, double y);
float fmodf(float x, float y);
long double fmodl(long double x, long double y);
/* Avoids overflow in the squares: 3e200 and 4e200 give 5e200. */
double hypot(double x, double y);
float hypotf(float x, float y);
long double hypotl(long double x, long double y);
/* If just one argument is NaN, the other is returned. */
double fmax(double x, double y);
float fmaxf(float x, float y);
long double fmaxl(long double x, long double y);
double fmin(double x, double y);
float fminf(float x, float y);
long double fminl(long double x, long double y);
/* The positive difference: 5 and 3 give 2, 3 and 5 give 0. */
double fdim(double x, double y);
float fdimf(float x, float y);
long double fdiml(long double x, long double y);
double copysign(double x, double y);
float copysignf(float x, float y);
long double copysignl(long double x, long double y);
/* Uses the nearest integer quotient, so it can be negative for positive input: remainder(7, 4) is
   -1, where fmod gives 3. */
double remainder(double x, double y);
float remainderf(float x, float y);
long double remainderl(long double x, long double y);
double nextafter(double x, double y);
float nextafterf(float x, float y);
long double nextafterl(long double x, long double y);
/* Returns a mantissa in [0.5, 1): 8.0 gives 0.5 with exponent 4. ldexp reverses it. */
double frexp(double x, int* e);
double ldexp(double x, int e);
/* Both parts keep the sign: -3.25 splits into -0.25 and -3.0. */
double modf(double x, double* ip);
double scalbn(double x, int n);
/* One less than frexp's exponent: 8.0 gives 3. Zero and NaN give FP_ILOGB0 and FP_ILOGBNAN. */
int ilogb(double x);
long lround(double x);
long long llround(double x);
long lrint(double x);
long long llrint(double x);
/* Rounds once, after the addition, so the product keeps its full precision. */
double fma(double x, double y, double z);
double nan(const char* tag);
float nanf(const char* tag);
/* Returns what remainder does; quo receives only the sign and at least the low three bits of the
   quotient. */
double remquo(double x, double y, int* quo);
float frexpf(float x, int* e);
float ldexpf(float x, int e);
float modff(float x, float* ip);

#endif
