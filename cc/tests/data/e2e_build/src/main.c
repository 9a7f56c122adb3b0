#include <stdio.h>
#include "demo.h"
#include "shapes.h"
#include "util.h"
int main(void) {
  static const long v[] = {10, 20, 30, 40};
  puts(greeting());
  report("area", area(6, 7));
  report("scale8", scale8(5));
  report("table", table_sum());
  report("vec", vec_sum(v, 4));
  report("tick", tick(41));
  report("extra", extra_value());
  report("clamp", clamp(500, 0, 255));
  return 0;
}
