#include <osbind.h>

#include "config.h"
#include "util.h"

int main(void) {
  char text[16];
  format_number(text, twice(START_VALUE));
  Cconws("twice is ");
  Cconws(text);
  Cconws("\r\n");
  return 0;
}
