/* stdlib.h: strtol and strtoul at their limits, atoi, abs and div, qsort
   and bsearch, and malloc, calloc, realloc and free in patterns that reuse
   and grow blocks. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host32.h"

static void show_l(const char* s, int base) {
  char* end;
  long v;
  errno = 0;
  v = strtol(s, &end, base);
  printf("strtol(%s,%d) = %ld errno=%d rest=[%s]\n", s, base, v, errno == ERANGE, end);
}

static void show_ul(const char* s, int base) {
  char* end;
  unsigned long v;
  errno = 0;
  v = strtoul(s, &end, base);
  printf("strtoul(%s,%d) = %lu errno=%d rest=[%s]\n", s, base, v, errno == ERANGE, end);
}

static int by_value(const void* a, const void* b) {
  int x = *(const int*)a, y = *(const int*)b;
  return x < y ? -1 : x > y;
}

struct pair {
  char name[8];
  long key;
};

static int by_key(const void* a, const void* b) {
  const struct pair *x = a, *y = b;
  return x->key < y->key ? -1 : x->key > y->key;
}

int main(void) {
  static const char* longs[] = {"2147483647", "2147483648", "-2147483648", "-2147483649", "0x7fffffff",
                                "  -0x80000000", "077", "0", "+12abc", "zz", "99999999999999999999"};
  static const char* ulongs[] = {"4294967295", "4294967296", "-1", "0xffffffff", "-4294967295", "  42x"};
  int values[40], i, *p, key;
  struct pair pairs[5] = {{"e", 5}, {"b", 2}, {"d", 4}, {"a", 1}, {"c", 3}};
  char* blocks[16];
  unsigned long sum = 0;
  div_t d;
  ldiv_t ld;

  for (i = 0; i < (int)(sizeof longs / sizeof *longs); ++i) show_l(longs[i], 0);
  show_l("zz", 36);
  show_l("-7fffffff", 16);
  show_l("1010", 2);
  for (i = 0; i < (int)(sizeof ulongs / sizeof *ulongs); ++i) show_ul(ulongs[i], 0);
  printf("%d %d %d %ld\n", atoi("  -123x"), atoi("32767"), abs(-5), labs(-70000L));
  d = div(-7, 2);
  ld = ldiv(70001L, -3L);
  printf("%d %d %ld %ld\n", d.quot, d.rem, ld.quot, ld.rem);

  for (i = 0; i < 40; ++i) values[i] = (int)((i * 7919L) % 101 - 50);
  qsort(values, 40, sizeof *values, by_value);
  for (i = 0; i < 40; ++i) printf("%d%c", values[i], i == 39 ? '\n' : ' ');
  key = values[17];
  p = bsearch(&key, values, 40, sizeof *values, by_value);
  printf("found %d at %d\n", key, p ? (int)(p - values) : -1);
  key = 1000;
  printf("missing %d\n", bsearch(&key, values, 40, sizeof *values, by_value) == NULL);
  qsort(pairs, 5, sizeof *pairs, by_key);
  for (i = 0; i < 5; ++i) printf("%s%ld ", pairs[i].name, pairs[i].key);
  printf("\n");
  qsort(values, 0, sizeof *values, by_value);
  qsort(values, 1, sizeof *values, by_value);

  for (i = 0; i < 16; ++i) {
    blocks[i] = malloc((size_t)(i * 37 + 1));
    if (!blocks[i]) return 10;
    memset(blocks[i], i, (size_t)(i * 37 + 1));
  }
  for (i = 0; i < 16; i += 2) free(blocks[i]);
  for (i = 0; i < 16; i += 2) {
    blocks[i] = calloc((size_t)i + 1, 9);
    if (!blocks[i]) return 11;
    if (blocks[i][i * 9] != 0) return 12;
    blocks[i][0] = (char)i;
  }
  for (i = 1; i < 16; i += 2) {
    blocks[i] = realloc(blocks[i], (size_t)(i * 100));
    if (!blocks[i]) return 13;
    sum += (unsigned char)blocks[i][i * 37];
  }
  for (i = 0; i < 16; ++i) sum += (unsigned char)blocks[i][0];
  for (i = 0; i < 16; ++i) free(blocks[i]);
  printf("sum %lu\n", sum);
  free(NULL);
  p = realloc(NULL, 8);
  printf("realloc(NULL) %d\n", p != NULL);
  free(p);
  errno = 0;
  i = malloc((size_t)-3) == NULL;
  printf("huge %d %d\n", i, errno == ENOMEM);
  errno = 0;
  i = calloc((size_t)-1 / 2, 4) == NULL;
  printf("calloc overflow %d %d\n", i, errno == ENOMEM);
  return 0;
}
