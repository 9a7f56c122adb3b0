/* The "C" locale for the real-program drivers: setlocale knows no other,
   localeconv gives its decimal point, strcoll compares bytes. */
#include <locale.h>
#include <string.h>

char *setlocale(int category, const char *name) {
  (void)category;
  return !name || !*name || !strcmp(name, "C") ? (char *)"C" : NULL;
}

struct lconv *localeconv(void) {
  static struct lconv c;
  c.decimal_point = (char *)".";
  c.thousands_sep = (char *)"";
  c.grouping = (char *)"";
  return &c;
}

int strcoll(const char *a, const char *b) { return strcmp(a, b); }
