/* da-zo: wchar.h */

#ifndef _WCHAR_H
#define _WCHAR_H

#define __need_size_t
#define __need_wchar_t
#define __need_wint_t
#define __need_NULL
#include <stddef.h>
#define __need___va_list
#include <stdarg.h>

#define WEOF ((wint_t)-1)
#ifndef WCHAR_MIN
/* Written as a subtraction because 2147483648 doesn't fit a 32-bit long, so negating that constant
   would not give an expression of type long. */
#define WCHAR_MIN (-2147483647L-1)
#define WCHAR_MAX 2147483647L
#endif

typedef struct {
  int __count;
  wint_t __value;
} mbstate_t;

/* Declared at file scope so that wcsftime's parameter names the same type as time.h. Without this
   line the struct would be local to that prototype, and passing a real struct tm pointer would not
   match. */
struct tm;

size_t wcslen(const wchar_t* s);
wchar_t* wcscpy(wchar_t* d, const wchar_t* s);
/* n counts wide characters, not bytes. If s has n or more of them, d gets no terminator. */
wchar_t* wcsncpy(wchar_t* d, const wchar_t* s, size_t n);
wchar_t* wcscat(wchar_t* d, const wchar_t* s);
wchar_t* wcsncat(wchar_t* d, const wchar_t* s, size_t n);
int wcscmp(const wchar_t* a, const wchar_t* b);
int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
wchar_t* wcschr(const wchar_t* s, wchar_t c);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
wchar_t* wcsstr(const wchar_t* s, const wchar_t* sub);
size_t wcsspn(const wchar_t* s, const wchar_t* set);
size_t wcscspn(const wchar_t* s, const wchar_t* set);
wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n);
int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n);
wchar_t* wmemcpy(wchar_t* d, const wchar_t* s, size_t n);
wchar_t* wmemmove(wchar_t* d, const wchar_t* s, size_t n);
wchar_t* wmemset(wchar_t* d, wchar_t c, size_t n);
long wcstol(const wchar_t* s, wchar_t** end, int base);
unsigned long wcstoul(const wchar_t* s, wchar_t** end, int base);
double wcstod(const wchar_t* s, wchar_t** end);
wint_t btowc(int c);
int wctob(wint_t c);
int mbsinit(const mbstate_t* ps);
size_t mbrlen(const char* s, size_t n, mbstate_t* ps);
/* The failure results (size_t)-1 and (size_t)-2 are huge unsigned values, so test for them before
   using the result as a length. */
size_t mbrtowc(wchar_t* pwc, const char* s, size_t n, mbstate_t* ps);
size_t wcrtomb(char* s, wchar_t wc, mbstate_t* ps);
size_t mbsrtowcs(wchar_t* dst, const char** src, size_t len, mbstate_t* ps);
size_t wcsrtombs(char* dst, const wchar_t** src, size_t len, mbstate_t* ps);
size_t wcsftime(wchar_t* s, size_t max, const wchar_t* format, const struct tm* tp);

#endif
