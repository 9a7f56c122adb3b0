// units: units/weak_units_strong.c
// Weak definitions that another unit's strong ones replace at link time:
// the strong ones run, also where this unit's code calls them, where the
// weak one would be dropped as pure and where it would call itself as a
// loop.
#include <stdio.h>

__attribute__((weak)) int verbosity(void) { return 0; }
__attribute__((weak)) int scale(int x) { return x; }
__attribute__((weak)) int count_down(int n) { return n ? count_down(n - 1) : 7; }
__attribute__((weak)) int side(int x) { return x + 1; }

int main(void) {
  side(5);
  printf("%d %d %d\n", verbosity(), scale(21), count_down(3));
  return 0;
}
