#include "util.h"

int twice(int x) { return 2 * x; }

void format_number(char* text, int n) {
  char digits[12];
  int len = 0;
  if (n < 0) {
    *text++ = '-';
    n = -n;
  }
  do {
    digits[len++] = (char)('0' + n % 10);
    n /= 10;
  } while (n);
  while (len) *text++ = digits[--len];
  *text = 0;
}
