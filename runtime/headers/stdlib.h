/* da-zo: hosted/stdlib.h */

#ifndef _STDLIB_H
#define _STDLIB_H

#define __need_size_t
#define __need_wchar_t
#define __need_NULL
#include <stddef.h>

/* Quotient and remainder of one division, truncated toward zero: -7 by 2 gives quot -3 and rem -1. */
typedef struct {
  int quot;
  int rem;
} div_t;
typedef struct {
  long quot;
  long rem;
} ldiv_t;
typedef struct {
  long long quot;
  long long rem;
} lldiv_t;

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
/* The largest value of a 16-bit int, so rand fits its return type under -mshort too. */
#define RAND_MAX 32767
#define MB_CUR_MAX 1

double atof(const char* s);
int atoi(const char* s);
long atol(const char* s);
long long atoll(const char* s);
double strtod(const char* s, char** end);
float strtof(const char* s, char** end);
long double strtold(const char* s, char** end);
/* end receives the first unread character; if it equals s, no number was found. Base 0 takes the
   base from the prefix: 0x10 is 16, 010 is 8. */
long strtol(const char* s, char** end, int base);
long long strtoll(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
unsigned long long strtoull(const char* s, char** end, int base);
int rand(void);
void srand(unsigned int seed);
void* calloc(size_t n, size_t size);
void free(void* p);
void* malloc(size_t size);
/* Keep the old pointer until the result is known: on failure the result is null and the old block
   remains allocated. */
void* realloc(void* p, size_t size);
void abort(void);
int atexit(void (*func)(void));
void exit(int status);
void _Exit(int status);
char* getenv(const char* name);
/* The string itself becomes part of the environment, so it must stay alive, unlike the copies
   setenv makes. */
int putenv(char* string);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
int system(const char* command);
/* The array must already be sorted by the same ordering compar uses. */
void* bsearch(const void* key, const void* base, size_t n, size_t size,
              int (*compar)(const void*, const void*));
void qsort(void* base, size_t n, size_t size, int (*compar)(const void*, const void*));
int abs(int j);
long labs(long j);
long long llabs(long long j);
div_t div(int numer, int denom);
ldiv_t ldiv(long numer, long denom);
lldiv_t lldiv(long long numer, long long denom);
int mblen(const char* s, size_t n);
int mbtowc(wchar_t* pwc, const char* s, size_t n);
int wctomb(char* s, wchar_t wc);
size_t mbstowcs(wchar_t* pwcs, const char* s, size_t n);
size_t wcstombs(char* s, const wchar_t* pwcs, size_t n);

#endif
