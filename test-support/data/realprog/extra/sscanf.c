/* sscanf for the real-program drivers: the conversions they use, %d %i %u
   %x %ld %lu %lld %g %lg %f %lf %s %c %n and %%, with '*' and widths for %s. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

/* Walks the format once while s moves through the text, and stops at the first mismatch with the
   count stored so far. Numbers are delegated to strtoll, strtoull and strtod, whose end pointer
   shows both failure and where to resume. For example, "%d %d" on "12 x" stores 12 and returns 1. */
int sscanf(const char *text, const char *format, ...) {
  va_list ap;
  const char *s = text;
  int assigned = 0;
  va_start(ap, format);
  for (; *format; ++format) {
    if (isspace((unsigned char)*format)) {
      while (isspace((unsigned char)*s)) ++s;
      continue;
    }
    if (*format != '%' || format[1] == '%') {
      if (*format == '%') ++format;
      if (*s != *format) break;
      ++s;
      continue;
    }
    ++format;
    int skip = 0, width = 0, longs = 0;
    if (*format == '*') { skip = 1; ++format; }
    while (isdigit((unsigned char)*format)) width = width * 10 + (*format++ - '0');
    while (*format == 'l' || *format == 'h') longs += *format++ == 'l';
    char conv = *format;
    /* Handled before the end-of-text test, so %n also works once the text is used up; it does not
       add to the count. */
    if (conv == 'n') {
      if (!skip) *va_arg(ap, int *) = (int)(s - text);
      continue;
    }
    if (conv != 'c')
      while (isspace((unsigned char)*s)) ++s;
    /* Text that ends before anything was stored gives -1, otherwise the count. */
    if (!*s) { if (!assigned) assigned = -1; break; }
    char *end;
    if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x') {
      /* Base 0 lets %i choose decimal, octal or hexadecimal from the numeral's prefix. */
      int base = conv == 'd' || conv == 'u' ? 10 : conv == 'x' ? 16 : 0;
      long long v = conv == 'u' || conv == 'x' ? (long long)strtoull(s, &end, base) : strtoll(s, &end, base);
      if (end == s) break;
      s = end;
      /* A '*' conversion consumes text but takes no argument and is not counted. */
      if (skip) continue;
      if (longs >= 2) *va_arg(ap, long long *) = v;
      else if (longs == 1) *va_arg(ap, long *) = (long)v;
      else *va_arg(ap, int *) = (int)v;
    } else if (conv == 'g' || conv == 'f' || conv == 'e') {
      double v = strtod(s, &end);
      if (end == s) break;
      s = end;
      if (skip) continue;
      if (longs) *va_arg(ap, double *) = v;
      else *va_arg(ap, float *) = (float)v;
    } else if (conv == 's') {
      char *out = skip ? 0 : va_arg(ap, char *);
      int n = 0;
      /* Width 0 means no limit. With %2s, "abc" stores "ab", so the buffer needs width + 1 bytes. */
      while (*s && !isspace((unsigned char)*s) && (!width || n < width)) {
        if (out) out[n] = *s;
        ++n, ++s;
      }
      if (out) out[n] = 0;
      if (skip) continue;
    } else if (conv == 'c') {
      int n = width ? width : 1;
      char *out = skip ? 0 : va_arg(ap, char *);
      while (n-- && *s) { if (out) *out++ = *s; ++s; }
      if (skip) continue;
    } else {
      break;
    }
    ++assigned;
  }
  va_end(ap);
  return assigned;
}
