/* Floating point (compiled with --soft-float): arithmetic, conversions,
   comparisons, float and double together. */
static double poly(double x) { return ((2.0 * x - 3.0) * x + 1.5) * x - 0.25; }

float average(const float *v, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += v[i];
  return n ? s / (float)n : 0.0f;
}

int to_int(double d) { return d < 0 ? (int)(d - 0.5) : (int)(d + 0.5); }

static const double weights[] = {0.5, 1.25, -3.0, 1e10};

int main(void) {
  float v[] = {1.0f, 2.5f, 3.25f};
  double total = 0;
  for (int i = 0; i < 4; ++i) total += weights[i] * poly(i);
  unsigned u = (unsigned)average(v, 3);
  return to_int(total / 1e9) + (int)u + (total > 1.0) + (int)(long long)(float)u;
}
