/* strtoll and strtoull for the real-program drivers. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

/* Parses integers in two stages: scan_digits reads sign, prefix and digits into an unsigned
   magnitude, and the two public functions apply sign and range. Overflow is only flagged during
   the scan, so each caller can substitute its own limit and set errno. */
static unsigned long long scan_digits(const char *text, char **endp, int base, int *negative, int *overflow) {
  const char *s = text;
  unsigned long long v = 0;
  int any = 0;
  *negative = 0;
  *overflow = 0;
  while (isspace((unsigned char)*s)) ++s;
  if (*s == '+' || *s == '-') *negative = *s++ == '-';
  /* The prefix counts only when a hex digit follows; otherwise "0xg" reads as 0 and stops at the
     x. */
  if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit((unsigned char)s[2])) {
    s += 2;
    base = 16;
  } else if (base == 0) {
    base = s[0] == '0' ? 8 : 10;
  }
  for (;; ++s) {
    int c = (unsigned char)*s, d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else break;
    if (d >= base) break;
    any = 1;
    /* Tests before multiplying, and keeps scanning after overflow so that the end pointer passes
       the whole numeral. */
    if (v > (ULLONG_MAX - (unsigned)d) / (unsigned)base) *overflow = 1;
    else v = v * (unsigned)base + (unsigned)d;
  }
  if (endp) *endp = (char *)(any ? s : text);
  return v;
}

long long strtoll(const char *text, char **endp, int base) {
  int negative, overflow;
  unsigned long long v = scan_digits(text, endp, base, &negative, &overflow);
  if (overflow || v > (negative ? 0x8000000000000000ULL : (unsigned long long)LLONG_MAX)) {
    errno = ERANGE;
    return negative ? LLONG_MIN : LLONG_MAX;
  }
  /* Negating as unsigned also handles the magnitude 2^63, which long long cannot hold. */
  return negative ? (long long)(0 - v) : (long long)v;
}

unsigned long long strtoull(const char *text, char **endp, int base) {
  int negative, overflow;
  unsigned long long v = scan_digits(text, endp, base, &negative, &overflow);
  if (overflow) {
    errno = ERANGE;
    return ULLONG_MAX;
  }
  return negative ? 0 - v : v;
}
