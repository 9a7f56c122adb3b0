#include "demo.h"
static int table[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
int table_sum(void) {
  int s = 0;
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) s += table[i];
  return s * SCALE;
}
