// The predefined function names are arrays of the function's name: their
// size, their characters through a subscript and through `*`, and a
// pointer into them.
#include "rig_print.h"

static unsigned long sized(void) { return sizeof(__func__) * 100 + sizeof __FUNCTION__; }
static unsigned long first(void) { return (unsigned long)__func__[0] << 8 | (unsigned char)*__PRETTY_FUNCTION__; }
static const char *tail(void) {
  const char *p = __func__;
  return p + 1;
}

int main(void) {
  const char *t = tail();
  unsigned long sum = 0;
  while (*t) sum = sum * 131 + (unsigned char)*t++;
  show("sized", sized());
  show("first", first());
  show("tail", sum);
  show("main", sizeof(__func__));
  return 0;
}
