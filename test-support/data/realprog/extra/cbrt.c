/* cbrt for the real-program drivers: the exponent divided by three, then
   Newton steps on the scaled significand. */
#include <math.h>

double cbrt(double x) {
  int e, r;
  double m, y;
  if (x == 0.0 || x != x || x == HUGE_VAL || x == -HUGE_VAL) return x;
  m = frexp(fabs(x), &e);
  r = e % 3;
  if (r < 0) r += 3;
  m = ldexp(m, r);
  e -= r;
  y = 0.7 + 0.3 * m;
  for (r = 0; r < 8; ++r) y -= (y * y * y - m) / (3.0 * y * y);
  y = ldexp(y, e / 3);
  return x < 0 ? -y : y;
}
