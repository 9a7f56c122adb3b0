/* strtod for the real-program drivers, built the same by both compilers:
   decimal and hexadecimal numerals, "inf", "nan". A decimal numeral of at
   most 19 significant digits whose value and power of ten are exact in a
   double (below 2^53, power at most 22) is rounded once, as a library's
   would be; a longer one is scaled step by step. */
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdlib.h>

/* Converts the longest numeral at the start of a text to a double, choosing between hexadecimal,
   infinity, NaN and decimal by the first characters after spaces and sign. Decimal digits are
   gathered into a 64-bit integer and a power of ten, which are combined only at the end. The sign
   is kept apart and applied last, so "-0" gives negative zero. */
static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
/* word must be in lower case. A text that ends early fails on its terminator, so nothing beyond it
   is read. */
static int prefix(const char *s, const char *word) {
  while (*word)
    if (lower((unsigned char)*s++) != *word++) return 0;
  return 1;
}

/* Expects s just past "0x". Without a digit it returns -1.0 and leaves *end unset; no numeral
   gives a negative value, so the caller can tell. "1.8p1" gives m = 24 and shift = -4 + 1, hence
   24 / 8 = 3. */
static double hex_numeral(const char *s, const char **end) {
  unsigned long long m = 0;
  int shift = 0, digits = 0, dot = 0;
  for (;; ++s) {
    int c = lower((unsigned char)*s), v;
    if (c == '.' && !dot) { dot = 1; continue; }
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else break;
    ++digits;
    /* Once m reaches 2^56 further digits are dropped; those before the point still count as a
       factor of 16. */
    if (m >> 56) { if (!dot) shift += 4; continue; }
    m = m * 16 + (unsigned)v;
    if (dot) shift -= 4;
  }
  if (!digits) return -1.0;
  if (lower((unsigned char)*s) == 'p') {
    const char *p = s + 1;
    int sign = 1, e = 0;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    if (isdigit((unsigned char)*p)) {
      while (isdigit((unsigned char)*p)) { if (e < 100000) e = e * 10 + (*p - '0'); ++p; }
      shift += sign * e;
      s = p;
    }
  }
  *end = s;
  return ldexp((double)m, shift);
}

double strtod(const char *text, char **endp) {
  const char *s = text, *end;
  int negative = 0;
  double value;
  while (isspace((unsigned char)*s)) ++s;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (s[0] == '0' && lower((unsigned char)s[1]) == 'x') {
    value = hex_numeral(s + 2, &end);
    /* "0x" without digits is the numeral "0", so the end lies before the x. */
    if (value < 0) { value = 0; end = s + 1; }
  } else if (prefix(s, "inf")) {
    value = HUGE_VAL;
    end = s + (prefix(s, "infinity") ? 8 : 3);
  } else if (prefix(s, "nan")) {
    value = NAN;
    end = s + 3;
  } else {
    unsigned long long m = 0;
    int digits = 0, significant = 0, exp10 = 0, dot = 0;
    for (;; ++s) {
      if (*s == '.' && !dot) { dot = 1; continue; }
      if (!isdigit((unsigned char)*s)) break;
      ++digits;
      /* Nineteen decimal digits always fit in 64 bits, so m cannot overflow. */
      if (significant < 19) {
        if (m || *s != '0') { m = m * 10 + (unsigned)(*s - '0'); ++significant; }
        /* Zeros after the point count here too: "0.05" gives m = 5 and exp10 = -2. */
        if (dot) --exp10;
      } else if (!dot) {
        ++exp10;
      }
    }
    if (!digits) {
      if (endp) *endp = (char *)text;
      return 0.0;
    }
    if (lower((unsigned char)*s) == 'e') {
      const char *p = s + 1;
      int sign = 1, e = 0;
      if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
      if (isdigit((unsigned char)*p)) {
        /* The cap keeps e from overflowing while the remaining digits are still consumed. */
        while (isdigit((unsigned char)*p)) { if (e < 100000) e = e * 10 + (*p - '0'); ++p; }
        exp10 += sign * e;
        s = p;
      }
    }
    end = s;
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m == 0) {
      value = 0.0;
    } else if (m < (1ULL << 53) && exp10 >= -22 && exp10 <= 22) {
      /* Both operands are exact, so the single operation rounds once. Negative powers divide
         because 1e-2, say, has no exact double. */
      value = exp10 >= 0 ? (double)m * powers[exp10] : (double)m / powers[-exp10];
    } else {
      value = (double)m;
      while (exp10 > 22 && value < HUGE_VAL) { value *= 1e22; exp10 -= 22; }
      while (exp10 < -22 && value > 0) {
        /* Past the smallest normal, divide in one step to round once. */
        if (exp10 >= -44 && value / 1e22 < 2.2250738585072014e-308 * 1e22) break;
        value /= 1e22;
        exp10 += 22;
      }
      while (exp10 < -22) { value /= 1e22; exp10 += 22; }
      value = exp10 >= 0 ? value * powers[exp10] : value / powers[-exp10];
    }
    /* Testing m keeps a true zero such as "0e5" from being reported as underflow. */
    if (value == HUGE_VAL || (value == 0.0 && m != 0)) errno = ERANGE;
  }
  if (endp) *endp = (char *)end;
  return negative ? -value : value;
}
