// args: --small-data
/* Built with small data: the comparator and the atexit function read
   globals through the program's base register, which qsort, bsearch and
   the exit run-down must hand on to them. */
#include <stdio.h>
#include <stdlib.h>

static const char* names[] = {"pear", "apple", "fig", "kiwi", "plum", "date", "lime", "yuzu"};
static long order[] = {40, 10, 30, 80, 60, 20, 50, 70};
static int calls;

static int by_order(const void* a, const void* b) {
  int x = *(const int*)a, y = *(const int*)b;
  ++calls;
  return order[x] < order[y] ? -1 : order[x] > order[y];
}

static void report(void) { printf("comparisons made: %d\n", calls > 0); }

int main(void) {
  int index[8], i, key, *found;
  atexit(report);
  for (i = 0; i < 8; ++i) index[i] = i;
  qsort(index, 8, sizeof *index, by_order);
  for (i = 0; i < 8; ++i) printf("%s ", names[index[i]]);
  printf("\n");
  key = 6;
  found = bsearch(&key, index, 8, sizeof *index, by_order);
  printf("plum at %d\n", found ? (int)(found - index) : -1);
  return 0;
}
