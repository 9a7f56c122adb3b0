// A nest whose outer counter starts at 1 writes rows 1 to 9, not 0 to 8:
// flattening it into one counter from 0 would move every row up by one.
// levels: -O1 | -O3 | -O2 -Os
#include "rig_print.h"

int a[10][20];

int main(void) {
  int i, j;
  for (i = 1; i < 10; i++)
    for (j = 0; j < 20; j++) a[i][j] = 1;
  show("a00", (unsigned long)a[0][0]);
  show("a10", (unsigned long)a[1][0]);
  show("a919", (unsigned long)a[9][19]);
  return 0;
}
