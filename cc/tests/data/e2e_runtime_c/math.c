/* libm: the exact functions to 17 digits, the others to 12, which a
   difference of one unit in the last place does not reach at these
   arguments. */
#include <math.h>
#include <stdio.h>

int main(void) {
  static const double xs[] = {0.5, 1.0, 2.0, 10.0, 0.001, 3.75, 100.25};
  double ip, fr;
  int i, e;

  for (i = 0; i < (int)(sizeof xs / sizeof *xs); ++i) {
    double x = xs[i];
    fr = modf(x * 7.3, &ip);
    printf("%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", sqrt(x), floor(x * -7.3), ceil(x * 7.3),
           fmod(x * 13.7, 3.1), fabs(-x), fr, ip);
    fr = frexp(x, &e);
    printf("%.17g %d %.17g\n", fr, e, ldexp(x, -3));
    printf("%.12g %.12g %.12g %.12g %.12g\n", sin(x), cos(x), tan(x), atan(x), exp(x));
    printf("%.12g %.12g %.12g %.12g\n", log(x), log10(x), pow(x, 1.5), atan2(x, -1.0));
    if (x <= 1.0) printf("%.12g %.12g\n", asin(x), acos(x));
    printf("%.12g %.12g %.12g\n", sinh(x / 4), cosh(x / 4), tanh(x / 4));
  }
  printf("%g %g %g %d %d\n", sqrt(-1.0) != sqrt(-1.0) ? 1.0 : 0.0, log(0.0), pow(2.0, 10.0),
         isnan(NAN) != 0, isinf(HUGE_VAL) != 0);
  return 0;
}
