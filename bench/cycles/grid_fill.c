/*
 * Stores one value in every cell, row by row, so the addresses ascend.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
/* Two nested counted loops over a rectangular array. */
void CYCLES_KERNEL cycles_grid_fill(int a[10][20], int v) {
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 20; ++j) a[i][j] = v;
}
#else
static int grid[10][20];

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  cycles_grid_fill(grid, 7);
  /* Three cells of 7 make the result 21. */
  return (unsigned long)(grid[0][0] + grid[5][11] + grid[9][19]);
}
#endif
