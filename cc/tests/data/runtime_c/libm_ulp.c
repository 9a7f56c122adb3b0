/* libm's functions on random arguments: every line holds the function's
   number, its arguments and its result as IEEE bits in hexadecimal, for the
   host to compare with glibc. Arguments come from integer bits, so the
   host sees exactly what ran. */
#include <math.h>
#include <string.h>

void put(const char* text, long n);

/* Arguments per function: fewer where the library runs in soft float on an
   emulated 68000. */
#ifndef PER_FUNCTION
#define PER_FUNCTION 400
#endif

static unsigned long state = 777;

static unsigned long next(void) {
  state = (state * 1103515245UL + 12345UL) & 0xFFFFFFFFUL;
  return state;
}

/* a double in [-1, 1) */
static double unit(void) {
  unsigned long w[2];
  double d;
  w[0] = 0x3FF00000UL | (next() >> 12);
  w[1] = next();
  memcpy(&d, w, 8);
  return (d - 1.0) * 2.0 - 1.0;
}

static void hex(unsigned long v, char* out) {
  int i;
  for (i = 7; i >= 0; --i) {
    out[i] = "0123456789abcdef"[v & 15];
    v >>= 4;
  }
}

static void emit(int f, double x, double y, double r) {
  char line[64];
  unsigned long w[2];
  line[0] = (char)('a' + f);
  memcpy(w, &x, 8);
  hex(w[0], line + 1);
  hex(w[1], line + 9);
  memcpy(w, &y, 8);
  hex(w[0], line + 17);
  hex(w[1], line + 25);
  memcpy(w, &r, 8);
  hex(w[0], line + 33);
  hex(w[1], line + 41);
  line[49] = '\n';
  put(line, 50);
}

int check_main(void) {
  static const double trig_scale[] = {1.0, 10.0, 1e3, 1e5, 1e6, 1e8, 1e12, 1e20, 1e100, 1e300};
  int i, f;
  for (f = 0; f < 18; ++f)
    for (i = 0; i < PER_FUNCTION; ++i) {
      double x = unit(), y = unit(), r;
      double wide = ldexp(x, (int)(next() % 200) - 100);
      double wide_y = ldexp(y, (int)(next() % 200) - 100);
      switch (f) {
        case 0: x = fabs(wide); r = log(x); break;
        case 1: x = fabs(wide); r = log10(x); break;
        case 2: x = fabs(wide); r = log2(x); break;
        case 3: x = wide; r = atan(x); break;
        case 4: x = wide; y = wide_y; r = atan2(x, y); break;
        case 5: r = asin(x); break;
        case 6: r = acos(x); break;
        case 7: x *= 30; r = sinh(x); break;
        case 8: x *= 30; r = cosh(x); break;
        case 9: x *= 5; r = tanh(x); break;
        case 10: x *= 700; r = exp(x); break;
        case 11: x = fabs(wide); r = sqrt(x); break;
        case 12: x = wide; y = wide_y; r = hypot(x, y); break;
        case 13: x = wide; y = ldexp(y, (int)(next() % 60) - 30); r = fmod(x, y); break;
        case 14: x *= trig_scale[i % 10]; r = sin(x); break;
        case 15: x *= trig_scale[i % 10]; r = cos(x); break;
        case 16: x *= trig_scale[i % 10]; r = tan(x); break;
        default:
          x = (x + 1.0) * (i % 2 ? 3.0 : 0.2) + 0.7;
          y *= i % 2 ? 300.0 : 2000.0;
          r = pow(x, y);
          break;
      }
      emit(f, x, y, r);
    }
  return 0;
}
