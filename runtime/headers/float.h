/* da-zo: float.h */

#ifndef _FLOAT_H
#define _FLOAT_H

/* IEEE single for float; double and long double both have 53-bit
   mantissas. */
#define FLT_RADIX 2
/* 1 means round to nearest. */
#define FLT_ROUNDS 1
#define FLT_EVAL_METHOD 0
/* Digits needed to print a double and read back the same value: 1 + 53 * log10(2) is 16.95,
   rounded up to 17. */
#define DECIMAL_DIG 17

#define FLT_MANT_DIG 24
#define FLT_DIG 6
/* Exponents count from a mantissa in [0.5, 1), so the smallest normal float, 2^-126, has exponent
   -125. */
#define FLT_MIN_EXP (-125)
#define FLT_MIN_10_EXP (-37)
#define FLT_MAX_EXP 128
#define FLT_MAX_10_EXP 38
#define FLT_MAX 3.40282347e+38F
#define FLT_MIN 1.17549435e-38F
#define FLT_EPSILON 1.19209290e-07F

#define DBL_MANT_DIG 53
#define DBL_DIG 15
#define DBL_MIN_EXP (-1021)
#define DBL_MIN_10_EXP (-307)
#define DBL_MAX_EXP 1024
#define DBL_MAX_10_EXP 308
#define DBL_MAX 1.7976931348623157e+308
#define DBL_MIN 2.2250738585072014e-308
/* The gap between 1.0 and the next double, 2^-52. */
#define DBL_EPSILON 2.2204460492503131e-16

#define LDBL_MANT_DIG 53
#define LDBL_DIG 15
#define LDBL_MIN_EXP (-1021)
#define LDBL_MIN_10_EXP (-307)
#define LDBL_MAX_EXP 1024
#define LDBL_MAX_10_EXP 308
#define LDBL_MAX 1.7976931348623157e+308L
#define LDBL_MIN 2.2250738585072014e-308L
#define LDBL_EPSILON 2.2204460492503131e-16L

#endif
