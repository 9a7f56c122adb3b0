/* time.h in UTC: broken-down times of fixed instants, mktime's
   normalisation and its inverse, strftime's conversions, asctime and
   difftime. */
#include <stdio.h>
#include <string.h>
#include <time.h>

static void show(long t) {
  time_t v = (time_t)t;
  struct tm* tm = gmtime(&v);
  char text[96];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %a %A %b %B %j %w %y %p %I %%", tm);
  printf("%ld: %s yday %d wday %d | %s", t, text, tm->tm_yday, tm->tm_wday, asctime(tm));
}

int main(void) {
  static const long instants[] = {0L, 59L, 86399L, 951782400L, 946728000L, 1234567890L, 2147483647L,
                                  68169600L, 1709164800L};
  struct tm tm;
  time_t t;
  int i;

  for (i = 0; i < (int)(sizeof instants / sizeof *instants); ++i) show(instants[i]);
  memset(&tm, 0, sizeof tm);
  tm.tm_year = 100;
  tm.tm_mon = 13;   /* February of the next year */
  tm.tm_mday = 30;  /* which has 28 days: March 2nd */
  tm.tm_hour = 25;
  tm.tm_min = -5;
  tm.tm_isdst = 0;
  t = mktime(&tm);
  printf("mktime %ld -> %04d-%02d-%02d %02d:%02d wday %d yday %d\n", (long)t, tm.tm_year + 1900, tm.tm_mon + 1,
         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_wday, tm.tm_yday);
  t = (time_t)1234567890L;
  tm = *localtime(&t);
  printf("round trip %d\n", mktime(&tm) == t);
  printf("difftime %.1f\n", difftime((time_t)100, (time_t)40));
  printf("clock runs %d\n", time(NULL) != (time_t)-1);
  return 0;
}
