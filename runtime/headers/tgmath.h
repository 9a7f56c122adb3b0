/* da-zo: tgmath.h */

#ifndef _TGMATH_H
#define _TGMATH_H

/* Type-generic math: each name picks the float, double or long double
   function by the argument's type. */
#include <math.h>

/* _Generic looks only at the type of x and does not evaluate it, so x runs once, in the call at
   the end. Integers fall to default and use the double function: acos(1) calls acos, acos(1.0f)
   calls acosf. The inner acos is not expanded again, since a macro does not expand within itself. */
#define acos(x) _Generic((x), float: acosf, long double: acosl, default: acos)(x)
#define asin(x) _Generic((x), float: asinf, long double: asinl, default: asin)(x)
#define atan(x) _Generic((x), float: atanf, long double: atanl, default: atan)(x)
#define cos(x) _Generic((x), float: cosf, long double: cosl, default: cos)(x)
#define sin(x) _Generic((x), float: sinf, long double: sinl, default: sin)(x)
#define tan(x) _Generic((x), float: tanf, long double: tanl, default: tan)(x)
#define cosh(x) _Generic((x), float: coshf, long double: coshl, default: cosh)(x)
#define sinh(x) _Generic((x), float: sinhf, long double: sinhl, default: sinh)(x)
#define tanh(x) _Generic((x), float: tanhf, long double: tanhl, default: tanh)(x)
#define acosh(x) _Generic((x), float: acoshf, long double: acoshl, default: acosh)(x)
#define asinh(x) _Generic((x), float: asinhf, long double: asinhl, default: asinh)(x)
#define atanh(x) _Generic((x), float: atanhf, long double: atanhl, default: atanh)(x)
/* The result has the type of the function picked: exp(1.0f) is a float, so cast the argument to
   double when more precision is wanted. */
#define exp(x) _Generic((x), float: expf, long double: expl, default: exp)(x)
#define exp2(x) _Generic((x), float: exp2f, long double: exp2l, default: exp2)(x)
#define expm1(x) _Generic((x), float: expm1f, long double: expm1l, default: expm1)(x)
#define log(x) _Generic((x), float: logf, long double: logl, default: log)(x)
#define log10(x) _Generic((x), float: log10f, long double: log10l, default: log10)(x)
#define log1p(x) _Generic((x), float: log1pf, long double: log1pl, default: log1p)(x)
#define log2(x) _Generic((x), float: log2f, long double: log2l, default: log2)(x)
#define logb(x) _Generic((x), float: logbf, long double: logbl, default: logb)(x)
/* Being function-like, these macros act only when a bracket follows the name; sqrt passed as a
   function pointer still means the double function. */
#define sqrt(x) _Generic((x), float: sqrtf, long double: sqrtl, default: sqrt)(x)
#define cbrt(x) _Generic((x), float: cbrtf, long double: cbrtl, default: cbrt)(x)
#define ceil(x) _Generic((x), float: ceilf, long double: ceill, default: ceil)(x)
#define floor(x) _Generic((x), float: floorf, long double: floorl, default: floor)(x)
/* Takes an integer argument through double, so fabs(-3) is 3.0, not an int. */
#define fabs(x) _Generic((x), float: fabsf, long double: fabsl, default: fabs)(x)
#define round(x) _Generic((x), float: roundf, long double: roundl, default: round)(x)
#define trunc(x) _Generic((x), float: truncf, long double: truncl, default: trunc)(x)
#define rint(x) _Generic((x), float: rintf, long double: rintl, default: rint)(x)
#define nearbyint(x) _Generic((x), float: nearbyintf, long double: nearbyintl, default: nearbyint)(x)
#define erf(x) _Generic((x), float: erff, long double: erfl, default: erf)(x)
#define erfc(x) _Generic((x), float: erfcf, long double: erfcl, default: erfc)(x)
#define tgamma(x) _Generic((x), float: tgammaf, long double: tgammal, default: tgamma)(x)
#define lgamma(x) _Generic((x), float: lgammaf, long double: lgammal, default: lgamma)(x)
/* The sum is never computed; it serves to find the common type of both arguments. float with
   double gives double and picks atan2, and a long double on either side picks atan2l. Both
   arguments are then converted by the prototype of that function. */
#define atan2(x, y) _Generic((x) + (y), float: atan2f, long double: atan2l, default: atan2)(x, y)
#define pow(x, y) _Generic((x) + (y), float: powf, long double: powl, default: pow)(x, y)
#define fmod(x, y) _Generic((x) + (y), float: fmodf, long double: fmodl, default: fmod)(x, y)
#define hypot(x, y) _Generic((x) + (y), float: hypotf, long double: hypotl, default: hypot)(x, y)
/* Works on values converted to the common type and evaluates each argument once, unlike the usual
   comparison macro. */
#define fmax(x, y) _Generic((x) + (y), float: fmaxf, long double: fmaxl, default: fmax)(x, y)
#define fmin(x, y) _Generic((x) + (y), float: fminf, long double: fminl, default: fmin)(x, y)
#define fdim(x, y) _Generic((x) + (y), float: fdimf, long double: fdiml, default: fdim)(x, y)
#define copysign(x, y) _Generic((x) + (y), float: copysignf, long double: copysignl, default: copysign)(x, y)
#define remainder(x, y) _Generic((x) + (y), float: remainderf, long double: remainderl, default: remainder)(x, y)
/* The chosen type sets the step size: nextafter(1.0f, 2.0f) moves by one float step, but with 2.0
   as the second argument the sum is double and the step is the much smaller double one. */
#define nextafter(x, y) _Generic((x) + (y), float: nextafterf, long double: nextafterl, default: nextafter)(x, y)

#endif
