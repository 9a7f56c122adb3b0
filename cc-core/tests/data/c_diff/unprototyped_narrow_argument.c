// Unprototyped functions with narrow parameters called with constants and
// values of the promoted type: once inlined, the callee must see each
// argument as a value of its parameter's type (-1 passed to an unsigned
// char parameter is 255 there).
// levels: -O1 | -O3 | -O2 -Os
// variants: --flags cost_inlining=on
#include "rig_print.h"

static int is_all_ones(c) unsigned char c; { return c == 0xFF ? 42 : 7; }
static int low_short(s) short s; { return s < 0 ? 1 : 2; }
static int byte_sum(a, b) unsigned char a; signed char b; { return a + b; }

int main(void) {
  show("ones", (unsigned long)is_all_ones(-1));
  show("ones256", (unsigned long)is_all_ones(511));
  show("short", (unsigned long)low_short(65535));
  show("sum", (unsigned long)byte_sum(300, 200));
  return 0;
}
