/* time.o of libc.a: the clock, the calendar and its texts. TOS keeps no
   time zone, so local time is the time the clock shows and gmtime and
   localtime agree. clock() reads the 200 Hz system tick counter at 0x4BA
   in supervisor mode; time() reads the GEMDOS date and time. */
#include <osbind.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

/* volatile makes each call fetch the counter again; without it a loop polling clock() could keep
   seeing one old value. */
static long read_ticks(void) { return *(volatile long*)0x4BA; }

/* One tick lasts 5 ms, so the result counts milliseconds: 200 ticks give 1000. */
clock_t clock(void) { return (clock_t)Supexec(read_ticks) * 5; }

double difftime(time_t t1, time_t t0) { return (double)t1 - (double)t0; }

/* Century years are leap only when 400 divides them: 2000 is, 1900 and 2100 are not. */
static int is_leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

static const short month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/* Days from 1970-01-01 to the first day of the year. */
static long days_before_year(long year) {
  long days = 0, y;
  if (year >= 1970) {
    for (y = 1970; y < year; ++y) days += is_leap(y) ? 366 : 365;
  } else {
    /* The year itself is counted here as well, since its first day lies before all its days: 1968
       gives -(366 + 365) = -731. */
    for (y = year; y < 1970; ++y) days -= is_leap(y) ? 366 : 365;
  }
  return days;
}

/* Only the date and time fields are read; tm_wday, tm_yday and tm_isdst are ignored and come back
   computed. Day, hour, minute and second may lie outside their ranges, because they are simply
   added up in seconds. */
time_t mktime(struct tm* tp) {
  long year = 1900L + tp->tm_year, mon = tp->tm_mon, days, secs;
  int m;
  year += mon / 12;
  mon %= 12;
  /* Division truncates toward zero, so a negative month leaves a negative remainder and needs one
     more year borrowed: month -1 becomes December of the year before, month 14 becomes March of
     the year after. */
  if (mon < 0) {
    mon += 12;
    --year;
  }
  days = days_before_year(year);
  for (m = 0; m < mon; ++m) days += month_days[m] + (m == 1 && is_leap(year));
  /* Days of the month count from 1, so day 0 lands on the last day of the previous month. */
  days += tp->tm_mday - 1L;
  secs = ((days * 24L + tp->tm_hour) * 60L + tp->tm_min) * 60L + tp->tm_sec;
  /* give the fields their normal ranges back */
  {
    /* gmtime fills its own static struct, which is then copied, so mktime also overwrites what an
       earlier gmtime or localtime returned. */
    time_t t = secs;
    struct tm* n = gmtime(&t);
    *tp = *n;
  }
  return secs;
}

time_t time(time_t* tp) {
  unsigned short d = Tgetdate(), t = Tgettime();
  struct tm tm;
  time_t r;
  /* The date word holds years since 1980 in the top seven bits, the month from 1 in the next four
     and the day in the low five: 23150 is 45, 3, 14, thus tm_year 125, tm_mon 2, tm_mday 14. */
  tm.tm_year = 80 + (d >> 9);
  tm.tm_mon = ((d >> 5) & 15) - 1;
  tm.tm_mday = d & 31;
  tm.tm_hour = t >> 11;
  tm.tm_min = (t >> 5) & 63;
  /* The time word stores seconds in units of two, so the result is an even number of seconds. */
  tm.tm_sec = (t & 31) * 2;
  tm.tm_isdst = 0;
  r = mktime(&tm);
  if (tp) *tp = r;
  return r;
}

/* The result points to one static struct that the next call overwrites; callers who need it longer
   must copy it. */
struct tm* gmtime(const time_t* tp) {
  static struct tm tm;
  long t = *tp, days = t / 86400L, rem = t % 86400L, year = 1970;
  int m;
  /* Times before 1970 need a remainder from 0 up: -1 gives days 0 and rem -1, which become day -1
     and 86399, that is 23:59:59. */
  if (rem < 0) {
    rem += 86400L;
    --days;
  }
  tm.tm_hour = (int)(rem / 3600);
  tm.tm_min = (int)(rem / 60 % 60);
  tm.tm_sec = (int)(rem % 60);
  /* Day 0 was a Thursday, number 4. Adding 7 keeps the sum positive for negative days: day -1
     gives (4 - 1 + 7) % 7 = 3, a Wednesday. */
  tm.tm_wday = (int)((4 + days % 7 + 7) % 7);
  /* Whole years are added until the count is a day within its year: -1 becomes day 364 of 1969. */
  while (days < 0) {
    --year;
    days += is_leap(year) ? 366 : 365;
  }
  while (days >= (is_leap(year) ? 366 : 365)) {
    days -= is_leap(year) ? 366 : 365;
    ++year;
  }
  tm.tm_year = (int)(year - 1900);
  tm.tm_yday = (int)days;
  /* The loop stops at 11 untested, so December takes whatever is left. Day 59 of a common year
     loses 31 and 28 and ends as day 0 of month 2, March 1. */
  for (m = 0; m < 11; ++m) {
    long len = month_days[m] + (m == 1 && is_leap(year));
    if (days < len) break;
    days -= len;
  }
  tm.tm_mon = m;
  tm.tm_mday = (int)days + 1;
  tm.tm_isdst = 0;
  return &tm;
}

struct tm* localtime(const time_t* tp) { return gmtime(tp); }

/* Ten columns hold the longest name, nine letters, and its terminator. */
static const char day_names[7][10] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
static const char month_names[12][10] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};

/* Writes n as `width` digits (zero-padded) at p; returns the end. */
static char* put_number(char* p, long n, int width, char pad) {
  /* Digits come out lowest first, are kept here and copied back in reverse. The width is a
     minimum, so longer numbers are written in full, and a minus sign is not counted in it. */
  char tmp[12];
  int len = 0;
  if (n < 0) {
    *p++ = '-';
    n = -n;
  }
  do {
    tmp[len++] = (char)('0' + n % 10);
    n /= 10;
  } while (n);
  while (len < width--) *p++ = pad;
  while (len) *p++ = tmp[--len];
  return p;
}

/* Copies at most n characters and writes no terminator; the caller goes on from the returned end. */
static char* put_text(char* p, const char* s, int n) {
  while (n-- && *s) *p++ = *s++;
  return p;
}

/* The text lives in a static buffer reused by the next call, including those made through ctime
   and the %c conversion. */
char* asctime(const struct tm* tp) {
  static char buf[32];
  char* p = buf;
  p = put_text(p, day_names[tp->tm_wday % 7], 3);
  *p++ = ' ';
  p = put_text(p, month_names[tp->tm_mon % 12], 3);
  *p++ = ' ';
  p = put_number(p, tp->tm_mday, 2, ' ');
  *p++ = ' ';
  p = put_number(p, tp->tm_hour, 2, '0');
  *p++ = ':';
  p = put_number(p, tp->tm_min, 2, '0');
  *p++ = ':';
  p = put_number(p, tp->tm_sec, 2, '0');
  *p++ = ' ';
  p = put_number(p, 1900L + tp->tm_year, 4, '0');
  *p++ = '\n';
  *p = 0;
  return buf;
}

char* ctime(const time_t* tp) { return asctime(localtime(tp)); }

/* Each piece is built in buf and copied only if it fits with room left for the terminator.
   Otherwise the result is 0 and s may hold an unterminated beginning. */
size_t strftime(char* s, size_t max, const char* format, const struct tm* tp) {
  char buf[64];
  size_t n = 0;
  for (; *format; ++format) {
    char* p = buf;
    if (*format != '%') {
      *p++ = *format;
    } else {
      switch (*++format) {
        case 'a': p = put_text(p, day_names[tp->tm_wday % 7], 3); break;
        case 'A': p = put_text(p, day_names[tp->tm_wday % 7], 10); break;
        case 'b':
        case 'h': p = put_text(p, month_names[tp->tm_mon % 12], 3); break;
        case 'B': p = put_text(p, month_names[tp->tm_mon % 12], 10); break;
        case 'c':
          /* The limit of 24 drops the newline that asctime puts after a four-digit year. */
          p = put_text(p, asctime(tp), 24);
          break;
        case 'C': p = put_number(p, (1900L + tp->tm_year) / 100, 2, '0'); break;
        case 'd': p = put_number(p, tp->tm_mday, 2, '0'); break;
        case 'e': p = put_number(p, tp->tm_mday, 2, ' '); break;
        case 'D':
          p = put_number(p, tp->tm_mon + 1, 2, '0');
          *p++ = '/';
          p = put_number(p, tp->tm_mday, 2, '0');
          *p++ = '/';
          p = put_number(p, tp->tm_year % 100, 2, '0');
          break;
        case 'F':
          p = put_number(p, 1900L + tp->tm_year, 4, '0');
          *p++ = '-';
          p = put_number(p, tp->tm_mon + 1, 2, '0');
          *p++ = '-';
          p = put_number(p, tp->tm_mday, 2, '0');
          break;
        case 'H': p = put_number(p, tp->tm_hour, 2, '0'); break;
        /* Hours 0 and 12 both show as 12, and 13 shows as 01. */
        case 'I': p = put_number(p, tp->tm_hour % 12 ? tp->tm_hour % 12 : 12, 2, '0'); break;
        case 'j': p = put_number(p, tp->tm_yday + 1, 3, '0'); break;
        case 'm': p = put_number(p, tp->tm_mon + 1, 2, '0'); break;
        case 'M': p = put_number(p, tp->tm_min, 2, '0'); break;
        case 'n': *p++ = '\n'; break;
        case 't': *p++ = '\t'; break;
        case 'p': p = put_text(p, tp->tm_hour < 12 ? "AM" : "PM", 2); break;
        case 'S': p = put_number(p, tp->tm_sec, 2, '0'); break;
        case 'T':
        case 'X':
          p = put_number(p, tp->tm_hour, 2, '0');
          *p++ = ':';
          p = put_number(p, tp->tm_min, 2, '0');
          *p++ = ':';
          p = put_number(p, tp->tm_sec, 2, '0');
          break;
        case 'R':
          p = put_number(p, tp->tm_hour, 2, '0');
          *p++ = ':';
          p = put_number(p, tp->tm_min, 2, '0');
          break;
        case 'u': p = put_number(p, tp->tm_wday ? tp->tm_wday : 7, 1, '0'); break;
        case 'w': p = put_number(p, tp->tm_wday, 1, '0'); break;
        case 'x':
          p = put_number(p, tp->tm_mon + 1, 2, '0');
          *p++ = '/';
          p = put_number(p, tp->tm_mday, 2, '0');
          *p++ = '/';
          p = put_number(p, tp->tm_year % 100, 2, '0');
          break;
        case 'y': p = put_number(p, tp->tm_year % 100, 2, '0'); break;
        case 'Y': p = put_number(p, 1900L + tp->tm_year, 1, '0'); break;
        case 'Z': break;
        case 'z': p = put_text(p, "+0000", 5); break;
        case '%': *p++ = '%'; break;
        /* A lone % at the end: stepping back lets the loop's own increment land on the terminator
           again instead of running past it. */
        case 0: --format; break;
        default:
          *p++ = '%';
          *p++ = *format;
          break;
      }
    }
    if (n + (size_t)(p - buf) >= max) return 0;
    memcpy(s + n, buf, (size_t)(p - buf));
    n += (size_t)(p - buf);
  }
  /* This catches an empty format with max 0, where the loop never made its check. */
  if (n >= max) return 0;
  s[n] = 0;
  return n;
}
