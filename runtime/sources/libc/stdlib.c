/* stdlib.o of libc.a: the heap, number conversions, rand, qsort and
   bsearch, and the program's end (atexit, exit, abort).

   The heap is a first-fit list of blocks, each behind a header; arenas of
   at least 64 KiB come from GEMDOS Malloc as the list runs out. A request
   whose rounded size, header or calloc product does not fit 32 bits fails
   with ENOMEM like an exhausted heap.

   exit() and a return from main run the same run-down: the atexit
   functions in reverse order of registration, then the stdio flush that
   stdio installs once it buffers output. The start-up code calls the
   run-down through the exit-hook word, which is set as soon as there is
   anything to run. Comparators and atexit functions are called with the
   program's A6. */
#include <errno.h>
#include <limits.h>
#include <osbind.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

extern void (*__kz_atexit_hook)(void);

/* The program's comparators and atexit functions run through user_call.o,
   which gives them the program's A6 (its small-data base) whatever this
   library keeps in A6. */
extern void (*__kz_user_fn)(void);
int __kz_call_user2(const void* a, const void* b);
void __kz_call_user0(void);
void (*__kz_stdio_rundown)(void);
void __kz_install_rundown(void);

/* ---- the heap ----------------------------------------------------------- */

struct block {
  unsigned long size; /* payload bytes, a multiple of 4 */
  struct block* next;
  long free;
};

#define HEADER ((unsigned long)sizeof(struct block))
#define ARENA 65536UL

static struct block* heap_first;
static struct block* heap_last;

/* Splits the rest of a block off when it can hold a header and 8 bytes. */
static void split(struct block* b, unsigned long need) {
  if (b->size - need >= HEADER + 8) {
    struct block* rest = (struct block*)((char*)(b + 1) + need);
    rest->size = b->size - need - HEADER;
    rest->next = b->next;
    rest->free = 1;
    if (heap_last == b) heap_last = rest;
    b->next = rest;
    b->size = need;
  }
}

void* malloc(size_t size) {
  unsigned long need = size ? (unsigned long)size : 1;
  unsigned long want, got;
  struct block* b;
  if (need > 0xFFFFFFFFUL - 3 - HEADER) {
    errno = ENOMEM;
    return NULL;
  }
  need = (need + 3) & ~3UL;
  for (b = heap_first; b; b = b->next)
    if (b->free && b->size >= need) {
      split(b, need);
      b->free = 0;
      return b + 1;
    }
  want = need + HEADER;
  got = want < ARENA ? ARENA : want;
  b = (struct block*)Malloc(got);
  if ((long)b <= 0 && got != want) {
    got = want;
    b = (struct block*)Malloc(got);
  }
  if ((long)b <= 0) {
    errno = ENOMEM;
    return NULL;
  }
  b->size = got - HEADER;
  b->next = NULL;
  b->free = 0;
  if (heap_last)
    heap_last->next = b;
  else
    heap_first = b;
  heap_last = b;
  split(b, need);
  return b + 1;
}

void free(void* p) {
  struct block* b;
  struct block* n;
  if (!p) return;
  b = (struct block*)p - 1;
  b->free = 1;
  n = b->next;
  if (n && n->free && (char*)(b + 1) + b->size == (char*)n) {
    b->size += HEADER + n->size;
    b->next = n->next;
    if (heap_last == n) heap_last = b;
  }
}

void* calloc(size_t n, size_t size) {
  void* p;
  if (size && (unsigned long)n > 0xFFFFFFFFUL / (unsigned long)size) {
    errno = ENOMEM;
    return NULL;
  }
  p = malloc((size_t)((unsigned long)n * (unsigned long)size));
  if (p) memset(p, 0, (size_t)((unsigned long)n * (unsigned long)size));
  return p;
}

void* realloc(void* p, size_t size) {
  struct block* b;
  void* q;
  if (!p) return malloc(size);
  if (size == 0) {
    free(p);
    return NULL;
  }
  b = (struct block*)p - 1;
  if (b->size >= (unsigned long)size) return p;
  q = malloc(size);
  if (!q) return NULL;
  memcpy(q, p, (size_t)b->size);
  free(p);
  return q;
}

/* ---- arithmetic and conversions ------------------------------------------ */

int abs(int j) { return j < 0 ? -j : j; }
long labs(long j) { return j < 0 ? -j : j; }

div_t div(int numer, int denom) {
  div_t r;
  r.quot = numer / denom;
  r.rem = numer % denom;
  return r;
}

ldiv_t ldiv(long numer, long denom) {
  ldiv_t r;
  r.quot = numer / denom;
  r.rem = numer % denom;
  return r;
}

static int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The magnitude of a number in base 0 or 2 to 36, as strtoul reads it;
   *negative tells the sign, *overflow whether it passed `limit`. */
static unsigned long scan_number(const char* s, char** end, int base, unsigned long limit,
                                 int* negative, int* overflow) {
  const char* p = s;
  unsigned long v = 0;
  int any = 0;
  *negative = 0;
  *overflow = 0;
  while (is_space((unsigned char)*p)) ++p;
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      digit_value((unsigned char)p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  if (base < 2 || base > 36) {
    errno = EINVAL;
    if (end) *end = (char*)s;
    return 0;
  }
  for (;; ++p) {
    int d = digit_value((unsigned char)*p);
    if (d >= base) break;
    any = 1;
    if (v > (limit - (unsigned long)d) / (unsigned long)base)
      *overflow = 1;
    else
      v = v * (unsigned long)base + (unsigned long)d;
  }
  if (end) *end = (char*)(any ? p : s);
  return v;
}

unsigned long strtoul(const char* s, char** end, int base) {
  int negative, overflow;
  unsigned long v = scan_number(s, end, base, ULONG_MAX, &negative, &overflow);
  if (overflow) {
    errno = ERANGE;
    return ULONG_MAX;
  }
  return negative ? 0 - v : v;
}

long strtol(const char* s, char** end, int base) {
  int negative, overflow;
  unsigned long v;
  const char* p = s;
  while (is_space((unsigned char)*p)) ++p;
  v = scan_number(s, end, base, *p == '-' ? (unsigned long)LONG_MAX + 1 : (unsigned long)LONG_MAX,
                  &negative, &overflow);
  if (overflow) {
    errno = ERANGE;
    return negative ? LONG_MIN : LONG_MAX;
  }
  return negative ? (long)(0 - v) : (long)v;
}

long atol(const char* s) { return strtol(s, NULL, 10); }
int atoi(const char* s) { return (int)strtol(s, NULL, 10); }

static unsigned long rand_state = 1;

void srand(unsigned int seed) { rand_state = seed; }

int rand(void) {
  rand_state = rand_state * 1103515245UL + 12345UL;
  return (int)((rand_state >> 16) & 0x7FFF);
}

/* ---- sorting and searching ---------------------------------------------- */

static void swap_bytes(char* a, char* b, size_t size) {
  while (size--) {
    char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

static int compare(int (*compar)(const void*, const void*), const void* a, const void* b) {
  __kz_user_fn = (void (*)(void))compar;
  return __kz_call_user2(a, b);
}

/* A shell sort with the gap halved each round. */
void qsort(void* base, size_t n, size_t size, int (*compar)(const void*, const void*)) {
  char* b = base;
  size_t gap, i, j;
  for (gap = n / 2; gap > 0; gap /= 2)
    for (i = gap; i < n; ++i)
      for (j = i; j >= gap && compare(compar, b + (j - gap) * size, b + j * size) > 0;
           j -= gap)
        swap_bytes(b + (j - gap) * size, b + j * size, size);
}

void* bsearch(const void* key, const void* base, size_t n, size_t size,
              int (*compar)(const void*, const void*)) {
  const char* b = base;
  size_t low = 0, high = n;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    int c = compare(compar, key, b + mid * size);
    if (c == 0) return (void*)(b + mid * size);
    if (c < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return NULL;
}

/* ---- the end of the program ---------------------------------------------- */

#define EXIT_FUNCTIONS 16

static void (*exit_functions[EXIT_FUNCTIONS])(void);
static int exit_count;

/* Each function runs once, also when one of them calls exit(). */
static void run_down(void) {
  void (*stdio)(void);
  while (exit_count > 0) {
    __kz_user_fn = exit_functions[--exit_count];
    __kz_call_user0();
  }
  stdio = __kz_stdio_rundown;
  __kz_stdio_rundown = NULL;
  if (stdio) stdio();
}

void __kz_install_rundown(void) { __kz_atexit_hook = run_down; }

int atexit(void (*func)(void)) {
  if (!func || exit_count == EXIT_FUNCTIONS) return -1;
  exit_functions[exit_count++] = func;
  __kz_install_rundown();
  return 0;
}

void exit(int status) {
  run_down();
  Pterm(status);
  for (;;) {
  }
}

void abort(void) {
  Pterm(-1);
  for (;;) {
  }
}
