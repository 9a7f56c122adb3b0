/* da-zo: locale.h */

#ifndef _LOCALE_H
#define _LOCALE_H

#define __need_NULL
#include <stddef.h>

#define LC_ALL 0
#define LC_COLLATE 1
#define LC_CTYPE 2
#define LC_MONETARY 3
#define LC_NUMERIC 4
#define LC_TIME 5

struct lconv {
  char* decimal_point;
  char* thousands_sep;
  /* Each byte is the size of one digit group, starting at the decimal point, and the last one
     repeats: "\3" gives 1,234,567. */
  char* grouping;
  char* int_curr_symbol;
  char* currency_symbol;
  char* mon_decimal_point;
  char* mon_thousands_sep;
  char* mon_grouping;
  char* positive_sign;
  char* negative_sign;
  /* CHAR_MAX in these char fields means not specified. */
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
};

/* A null locale only queries the current setting. */
char* setlocale(int category, const char* locale);
struct lconv* localeconv(void);

#endif
