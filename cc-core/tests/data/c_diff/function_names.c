// The predefined function names are arrays of the function's name: their
// size (each of the three, in functions of different name lengths) and
// their element's, their characters through a subscript and through `*`,
// and a pointer into them.
#include "rig_print.h"

static unsigned long sized(void) { return sizeof(__func__) * 100 + sizeof __FUNCTION__; }
static unsigned long first(void) { return (unsigned long)__func__[0] << 8 | (unsigned char)*__PRETTY_FUNCTION__; }
static unsigned long sizes_in_a_function_of_a_longer_name(void) {
  return sizeof __PRETTY_FUNCTION__ * 10000 + sizeof __FUNCTION__ * 100 +
         sizeof *__FUNCTION__ * 10 + sizeof __func__[1];
}
static const char *tail(void) {
  const char *p = __func__;
  return p + 1;
}

int main(void) {
  const char *t = tail();
  unsigned long sum = 0;
  while (*t) sum = sum * 131 + (unsigned char)*t++;
  show("sized", sized());
  show("longer", sizes_in_a_function_of_a_longer_name());
  show("first", first());
  show("tail", sum);
  show("main", sizeof(__func__));
  return 0;
}
