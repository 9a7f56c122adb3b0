// The predefined function names are arrays of the function's name: their
// size (each of the three, in functions of different name lengths) and
// their element's, their characters through a subscript and through `*`,
// a pointer into them, and their size where a constant is needed.
#include "rig_print.h"

static unsigned long sized(void) { return sizeof(__func__) * 100 + sizeof __FUNCTION__; }
static unsigned long first(void) { return (unsigned long)__func__[0] << 8 | (unsigned char)*__PRETTY_FUNCTION__; }
static unsigned long sizes_in_a_function_of_a_longer_name(void) {
  return sizeof __PRETTY_FUNCTION__ * 10000 + sizeof __FUNCTION__ * 100 +
         sizeof *__FUNCTION__ * 10 + sizeof __func__[1];
}
// Their size where a constant is needed: an array's bound (automatic,
// static, through a typedef and in a type name), an enumerator and a case
// label, and the element count as a quotient.
static unsigned long bounds(void) {
  char automatic[sizeof __FUNCTION__];
  static char kept[sizeof(__func__) + 1];
  typedef char named[sizeof __PRETTY_FUNCTION__ / sizeof *__PRETTY_FUNCTION__];
  enum { counted = sizeof __func__ / sizeof *__func__ };
  switch (sizeof automatic) {
    case sizeof __func__: break;
    default: return 0;
  }
  return sizeof automatic * 1000000 + sizeof kept * 10000 + sizeof(named) * 100 +
         sizeof(char[sizeof __func__ * 2]) + counted * 100000000;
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
  show("bounds", bounds());
  show("first", first());
  show("tail", sum);
  show("main", sizeof(__func__));
  return 0;
}
