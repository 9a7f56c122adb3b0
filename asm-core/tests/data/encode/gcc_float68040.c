/* Float compares, branches and arithmetic as GCC writes them for the
   68040: fjcc branches, rounding operations, constants as bit patterns
   and FMOVEM saves of the registers it keeps. */
int less(double a, double b) { return a < b; }
int unordered(double a, double b) { return __builtin_isunordered(a, b); }
double pick(double a, double b, float c) {
  if (a > b) return a * c;
  if (a == b) return a / b;
  if (a != c) return a - b;
  if (a <= c) return a + b;
  return -a;
}
float mix(float a, float b) { return a < b ? a + b : (a >= b ? a * b : a - 1.5f); }
double scale(double a) { return a * 3.25 + 1e300; }
double mag(double a) { return a < 0 ? -a : a; }
int trunc_to_int(double a) { return (int)a; }
double from_int(int a, short b) { return a + b; }
double clamp_all(double *p, int n) {
  double sum = 0;
  for (int i = 0; i < n; i++) {
    double v = p[i];
    if (v > 0.5) v = 0.5;
    if (v < -0.5) v = -0.5;
    sum += v * v;
    p[i] = v;
  }
  return sum;
}
double many(double a, double b, double c, double d, double e) {
  double x = a * b, y = c * d, z = e * a, w = b * c;
  return (x + y) * (z - w) / (x - z + y * w);
}
