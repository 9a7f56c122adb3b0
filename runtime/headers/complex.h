/* da-zo: complex.h */

#ifndef _COMPLEX_H
#define _COMPLEX_H

#define complex _Complex
/* The suffix makes a float imaginary constant, so an expression takes its precision from the other
   operand. It is a GNU form, and __extension__ silences the pedantic warning. */
#define _Complex_I (__extension__ 1.0iF)
#undef I
#define I _Complex_I

double complex cacos(double complex z);
double complex casin(double complex z);
double complex catan(double complex z);
double complex ccos(double complex z);
double complex csin(double complex z);
double complex ctan(double complex z);
double complex cacosh(double complex z);
double complex casinh(double complex z);
double complex catanh(double complex z);
double complex ccosh(double complex z);
double complex csinh(double complex z);
double complex ctanh(double complex z);
double complex cexp(double complex z);
double complex clog(double complex z);
/* The result is real: for 3 + 4i it is 5. */
double cabs(double complex z);
double complex cpow(double complex x, double complex y);
double complex csqrt(double complex z);
/* The angle lies between -pi and pi; for -1 + 0i it is pi. */
double carg(double complex z);
double cimag(double complex z);
double complex conj(double complex z);
double complex cproj(double complex z);
double creal(double complex z);
float cabsf(float complex z);
float cargf(float complex z);
float cimagf(float complex z);
float crealf(float complex z);
float complex conjf(float complex z);
float complex csqrtf(float complex z);
float complex cexpf(float complex z);

#endif
