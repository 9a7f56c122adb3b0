/* Variadic functions: va_list walking, forwarding with va_copy. */
#include <stdarg.h>

static int sum_ints(int count, ...) {
  va_list ap;
  int total = 0;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) total += va_arg(ap, int);
  va_end(ap);
  return total;
}

static long sum_longs(int count, va_list ap) {
  long total = 0;
  while (count-- > 0) total += va_arg(ap, long);
  return total;
}

long twice(int count, ...) {
  va_list ap, again;
  va_start(ap, count);
  va_copy(again, ap);
  long a = sum_longs(count, ap);
  long b = sum_longs(count, again);
  va_end(again);
  va_end(ap);
  return a + b;
}

const char *pick(int n, ...) {
  va_list ap;
  const char *s = "";
  va_start(ap, n);
  while (n-- >= 0) s = va_arg(ap, const char *);
  va_end(ap);
  return s;
}

int main(void) {
  return sum_ints(3, 1, 2, 3) + (int)twice(2, 10L, 20L) + pick(1, "a", "bc")[1];
}
