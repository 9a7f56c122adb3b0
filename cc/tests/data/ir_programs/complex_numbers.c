/* Complex arithmetic (compiled with --soft-float). */
#include <complex.h>

static double complex rotate(double complex z) { return z * I; }

double magnitude_squared(double complex z) {
  return creal(z) * creal(z) + cimag(z) * cimag(z);
}

int main(void) {
  double complex a = 1.0 + 2.0 * I;
  double complex b = rotate(a) + conj(a);
  float complex f = (float complex)b;
  return (int)magnitude_squared(b) + (int)crealf(f) + (a == b);
}
