/* da-zo: time.h */

#ifndef _TIME_H
#define _TIME_H

#define __need_size_t
#define __need_NULL
#include <stddef.h>

#ifndef _TIME_T
#define _TIME_T
/* A signed long has 32 bits here, so times of 2038 and later can't be held as seconds since 1970. */
typedef long time_t;
#endif
#ifndef _CLOCK_T
#define _CLOCK_T
typedef long clock_t;
#endif

/* Dividing a clock() difference by this gives seconds: 2500 ticks are 2.5 s. */
#define CLOCKS_PER_SEC 1000
#define CLK_TCK CLOCKS_PER_SEC

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  /* Counts from 0, while tm_year counts from 1900: March 2024 is 2 and 124. */
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

clock_t clock(void);
double difftime(time_t t1, time_t t0);
time_t mktime(struct tm* tp);
time_t time(time_t* tp);
char* asctime(const struct tm* tp);
char* ctime(const time_t* tp);
struct tm* gmtime(const time_t* tp);
struct tm* localtime(const time_t* tp);
size_t strftime(char* s, size_t max, const char* format, const struct tm* tp);

#endif
