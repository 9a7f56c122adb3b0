// Objects written where the optimiser of the whole unit could miss it: an
// address rebuilt by integer arithmetic, an address returned and written
// by the caller, a weak definition another object may override, an alias
// of a file-local object; also a file-local object only read.
// levels: --lto -O0 | --lto -O2 | --lto -O2 -Os
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

static int value = 42;
extern int alias_v __attribute__((alias("value")));
static int h = 5;
int g = 3;
__attribute__((weak)) int level = 1;
static const int table[3] = {4, 5, 6};
static int only_read = 9;

NOINLINE static int *addr(void) { return &g; }
NOINLINE void poke(long k) { *(int *)((long)&h + k) = 2; }
NOINLINE void bump_alias(void) { alias_v += 1; }

int main(void) {
  *addr() = 2;
  poke(0);
  bump_alias();
  show("g", g);
  show("h", h);
  show("value", value);
  show("level", level);
  show("table", table[g]);
  show("only_read", only_read);
  return g + h == 4 ? 0 : 1;
}
