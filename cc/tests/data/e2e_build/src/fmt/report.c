#include <stdio.h>
#include "demo.h"
long report(const char *what, long value) {
  printf("%s = %ld\n", what, value);
  return value;
}
