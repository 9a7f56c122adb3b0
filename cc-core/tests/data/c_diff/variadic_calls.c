// Variadic functions: sums over int, long long and double arguments read
// with va_arg, a va_list handed on to a second routine, a variadic
// function called through a pointer, and this unit's own printf called as
// __builtin_printf, which must use printf's variadic convention.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl | --abi purec
#include <stdarg.h>

#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static void put_long(long v) {
  char d[12];
  int i = 11;
  unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
  d[i] = 0;
  do {
    d[--i] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) d[--i] = '-';
  put_text(d + i);
}

// Enough of printf for the calls below: %d, %ld, %s and %c.
int printf(const char *fmt, ...) {
  va_list ap;
  int n = 0;
  char one[2] = {0, 0};
  va_start(ap, fmt);
  for (; *fmt; fmt++) {
    if (*fmt != '%') {
      one[0] = *fmt;
      put_text(one);
      n++;
      continue;
    }
    fmt++;
    if (*fmt == 'l') {
      fmt++;
      put_long(va_arg(ap, long));
    } else if (*fmt == 'd') {
      put_long(va_arg(ap, int));
    } else if (*fmt == 's') {
      put_text(va_arg(ap, const char *));
    } else if (*fmt == 'c') {
      one[0] = (char)va_arg(ap, int);
      put_text(one);
    }
    n++;
  }
  va_end(ap);
  return n;
}

NOINLINE long sum_ints(int n, ...) {
  va_list ap;
  long s = 0;
  int i;
  va_start(ap, n);
  for (i = 0; i < n; i++) s = s * 7 + va_arg(ap, int);
  va_end(ap);
  return s;
}

NOINLINE long long sum_mixed(const char *kinds, ...) {
  va_list ap;
  long long s = 0;
  va_start(ap, kinds);
  for (; *kinds; kinds++) {
    switch (*kinds) {
      case 'i': s = s * 3 + va_arg(ap, int); break;
      case 'l': s = s * 5 + va_arg(ap, long); break;
      case 'q': s = s * 11 + va_arg(ap, long long); break;
      case 'p': s = s * 13 + *va_arg(ap, const short *); break;
      case 'd': s = s * 17 + (long long)(va_arg(ap, double) * 4); break;
    }
  }
  va_end(ap);
  return s;
}

// A va_list handed on.
static long weigh_list(int n, va_list ap) {
  long s = 0;
  int i;
  for (i = 0; i < n; i++) s += (long)va_arg(ap, int) * (i + 1);
  return s;
}
NOINLINE long weigh(int n, ...) {
  va_list ap;
  long s;
  va_start(ap, n);
  s = weigh_list(n, ap);
  va_end(ap);
  return s;
}

static long (*volatile variadic_ptr)(int, ...) = weigh;

int main(void) {
  static const short cell = -77;
  show("sum_ints", (unsigned long)sum_ints(5, 1, -2, 300, 40000, -5));
  show("sum_ints_0", (unsigned long)sum_ints(0));
  show64("sum_mixed", (unsigned long long)sum_mixed("iqldpi", 3, -1234567890123LL, 99L, 2.75, &cell, 8));
  show("weigh", (unsigned long)weigh(4, 10, 20, 30, 40));
  show("weigh_ptr", (unsigned long)variadic_ptr(3, 7, -8, 9));
  show("printf_n", (unsigned long)__builtin_printf("%d %d\n", 42, 7));
  __builtin_printf("%s=%ld%c\n", "long", -123456789L, '!');
  printf("%d|%s\n", -1, "plain");
  return 0;
}
