/* The strong definitions beside weak_units.c (a second unit). */
#include <stdio.h>

int verbosity(void) { return 2; }
int scale(int x) { return x * 2; }
int count_down(int n) { return n + 100; }
int side(int x) {
  printf("side %d\n", x);
  return x;
}
