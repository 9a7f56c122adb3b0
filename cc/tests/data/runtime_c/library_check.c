/* The C library members against glibc: compiled for the target with the
   built-in headers and for the host with its own, the two runs must print
   the same text. Output goes through put(), which the target links to the
   qemu rig's writer and the host to stdout. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void put(const char* text, long n);

#include "host32.h"
#if defined(__LP64__)
#undef LONG_MIN
#define LONG_MIN (-0x7fffffffL - 1)
#undef ULONG_MAX
#define ULONG_MAX 0xffffffffUL
#endif

static char line[512];

static void say(const char* text) { put(text, (long)strlen(text)); }

/* The library calls comparators and atexit functions with the program's
   A6, which the target's run stores in __kz_user_a6. */
static int wrong_a6;
#if defined(__m68k__)
extern long __kz_user_a6;
static void check_a6(void) {
  long a6;
  __asm__ volatile("move.l %%a6,%0" : "=g"(a6));
  if (a6 != __kz_user_a6) ++wrong_a6;
}
#else
static void check_a6(void) {}
#endif

static void at_exit_first(void) {
  check_a6();
  say("atexit first\n");
  snprintf(line, sizeof line, "wrong a6 %d\n", wrong_a6);
  say(line);
}
static void at_exit_second(void) {
  check_a6();
  say("atexit second\n");
}

static int by_value(const void* a, const void* b) {
  check_a6();
  int x = *(const int*)a, y = *(const int*)b;
  return x < y ? -1 : x > y;
}

static const double doubles[] = {0.0, -0.0, 1.0, 0.1, 1e300, 123.456, 5e-324, 2.5, 0.5, 1.5,
                                 9.999999, 1e-5, 1e22, 3.141592653589793, -2.718281828459045,
                                 0.125, 9.5, 99.99, 1e15, 123456789012.0, 1.7976931348623157e308,
                                 2.2250738585072014e-308, 0.3, 2.675, 1e21, 999999.5};
static const char* const formats[] = {"%.17g", "%f", "%e", "%g", "%.0f", "%.3e", "%10.4f",
                                      "%-12.2e|", "%+.10g", "%.20f", "%#.0e", "%G", "%a"};

int check_main(void) {
  unsigned i, j;
  atexit(at_exit_first);
  atexit(at_exit_second);
  for (i = 0; i < sizeof doubles / sizeof doubles[0]; ++i)
    for (j = 0; j + 1 < sizeof formats / sizeof formats[0]; ++j) {
      snprintf(line, sizeof line, formats[j], doubles[i]);
      say(line);
      say("\n");
    }
  snprintf(line, sizeof line, "%d %5i %-5u| %x %#X %o %#o %c %s %.2s %lld %hd %05d %+d %% %ld %lu\n",
           -42, 7, 3u, 255u, 255u, 8u, 8u, 'q', "str", "abc", -1234567890123LL, (short)-3, 42, 5,
           LONG_MIN, ULONG_MAX);
  say(line);
  {
    static const char* const numbers[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                                          "0x7fffffff", "  +12abc", "077", "zz", "4294967295",
                                          "4294967296", "-1"};
    for (i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
      char* end;
      long v;
      unsigned long u;
      errno = 0;
      v = strtol(numbers[i], &end, 0);
      snprintf(line, sizeof line, "strtol %s = %ld rest '%s' range %d\n", numbers[i], v, end,
               errno == ERANGE);
      say(line);
      errno = 0;
      u = strtoul(numbers[i], &end, 10);
      snprintf(line, sizeof line, "strtoul %s = %lu rest '%s' range %d\n", numbers[i], u, end,
               errno == ERANGE);
      say(line);
    }
  }
  {
    int values[] = {5, -3, 9, 0, 22, -17, 4, 4, 100, -1};
    int key = 22;
    int* found;
    qsort(values, 10, sizeof values[0], by_value);
    for (i = 0; i < 10; ++i) {
      snprintf(line, sizeof line, "%d ", values[i]);
      say(line);
    }
    found = bsearch(&key, values, 10, sizeof values[0], by_value);
    snprintf(line, sizeof line, "found %d\n", found ? (int)(found - values) : -1);
    say(line);
  }
  {
    char buf[64];
    char tok[] = "a,b,,c";
    char* t;
    strcpy(buf, "hello");
    strcat(buf, " world");
    snprintf(line, sizeof line, "%s %u %d %d %s %s %u %u %s\n", buf, (unsigned)strlen(buf),
             strcmp("abc", "abd") < 0, strncmp("abc", "abd", 2), strchr(buf, 'o'), strrchr(buf, 'o'),
             (unsigned)strspn("aabbc", "ab"), (unsigned)strcspn("hello", "l"), strstr(buf, "wor"));
    say(line);
    for (t = strtok(tok, ","); t; t = strtok(NULL, ",")) {
      say(t);
      say(";");
    }
    memmove(buf + 2, buf, 5);
    buf[7] = 0;
    say(buf);
    say("\n");
  }
  for (i = 0; i < 128; i += 7) {
    snprintf(line, sizeof line, "%d%d%d%d%d%d%d%c", isalpha((int)i) != 0, isdigit((int)i) != 0,
             isspace((int)i) != 0, ispunct((int)i) != 0, isxdigit((int)i) != 0,
             isprint((int)i) != 0, iscntrl((int)i) != 0, toupper((int)i) == (int)i ? '=' : '^');
    say(line);
  }
  say("\n");
  {
    static const double xs[] = {2.0, 0.5, 1e-300, 123.456, 7.25, -0.3, 1e300, 4.9e-324};
    for (i = 0; i < sizeof xs / sizeof xs[0]; ++i) {
      int e;
      double ip;
      double f = frexp(xs[i], &e);
      double fr = modf(xs[i], &ip);
      snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %d %.17g %.17g %.17g %.17g\n",
               sqrt(fabs(xs[i])), floor(xs[i]), ceil(xs[i]), round(xs[i]), f, e,
               ldexp(xs[i], 3), fmod(xs[i] * 1000.3, 0.7), ip, fr);
      say(line);
    }
  }
  {
    /* pow's exact cases and its zeros, infinities and signs */
    static const double px[] = {2.0, -2.0, 0.0, -0.0, 1.0 / 0.0, -1.0 / 0.0, 0.5, -1.0, 1.0, 10.0};
    static const double py[] = {10.0, 3.0, -3.0, 0.5, -1.0, 1.0 / 0.0, -1.0 / 0.0, 0.0, 2.0, -2.5};
    for (i = 0; i < sizeof px / sizeof px[0]; ++i)
      for (j = 0; j < sizeof py / sizeof py[0]; ++j) {
        double r = pow(px[i], py[j]);
        if (r != r)
          snprintf(line, sizeof line, "pow %g %g nan\n", px[i], py[j]);
        else
          snprintf(line, sizeof line, "pow %g %g %.14g\n", px[i], py[j], r);
        say(line);
      }
  }
  {
    /* sin, cos and tan to 14 digits, also where the reduction by pi/2
       needs many of its bits */
    static const double ts[] = {0.5, -1.0, 3.0, 100.0, 1e6, 123456789.0, 1e22, -1e300,
                                1.7976931348623157e308};
    for (i = 0; i < sizeof ts / sizeof ts[0]; ++i) {
      snprintf(line, sizeof line, "trig %g %.14g %.14g %.14g\n", ts[i], sin(ts[i]), cos(ts[i]),
               tan(ts[i]));
      say(line);
    }
  }
  {
    /* the inverse and hyperbolic functions and the logarithms to 14 digits */
    static const double as[] = {0.3, -0.75, 0.999, 1e-5, 0.5};
    for (i = 0; i < sizeof as / sizeof as[0]; ++i) {
      snprintf(line, sizeof line, "inv %g %.14g %.14g %.14g %.14g %.14g\n", as[i], asin(as[i]),
               acos(as[i]), atan(as[i] * 7), atan2(as[i], -0.25), hypot(as[i], 3e-3));
      say(line);
      snprintf(line, sizeof line, "hyp %g %.14g %.14g %.14g %.14g %.14g %.14g\n", as[i],
               sinh(as[i] * 3), cosh(as[i] * 3), tanh(as[i] * 2), log(fabs(as[i]) * 1e10),
               log10(fabs(as[i])), log2(fabs(as[i]) * 3));
      say(line);
    }
  }
  return 0;
}
