/* Pointer arithmetic: differences, comparisons, pointers to pointers,
   void pointers, const, arrays of pointers, restrict. */
#include <stddef.h>

static void copy(int *restrict dst, const int *restrict src, size_t n) {
  while (n--) *dst++ = *src++;
}

static ptrdiff_t span(const char *a, const char *b) { return b - a; }

static void swap_ptrs(int **a, int **b) {
  int *t = *a;
  *a = *b;
  *b = t;
}

static size_t bytes_between(const void *a, const void *b) {
  return (size_t)((const char *)b - (const char *)a);
}

int main(void) {
  int a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
  copy(b, a, 8);
  int *x = &a[1], *y = &b[6];
  swap_ptrs(&x, &y);
  const char *s = "pointer";
  int r = (int)span(s, s + 5) + *x + *y + (int)bytes_between(&a[0], &a[3]);
  int *end = a + 8;
  for (int *p = a; p < end; p += 2) r += *p;
  return r + (x > y) + (int)(end - a);
}
