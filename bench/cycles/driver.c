/* The main program of every kernel's measurement: it prepares the kernel's
   input, then calls it CYCLES_REPEAT times when CYCLES_CALLS is 1 and not at
   all when it is 0 (resetting the input as often in either), and prints the
   sum of the calls' values. The two builds differ in one data word only, so
   the difference of their cycle counts is what the calls cost; the value is
   printed in a fixed number of digits with the same instructions for any
   value. */
#include <stdio.h>

#include "cycles.h"

volatile int cycles_calls = CYCLES_CALLS;

static void print_hex(unsigned long v) {
  static const char digits[] = "0123456789abcdef";
  char line[11];
  for (int i = 0; i < 8; ++i) line[i] = digits[(v >> (28 - 4 * i)) & 15];
  line[8] = '\n';
  line[9] = 0;
  fputs(line, stdout);
}

int main(void) {
  unsigned long total = 0;
  cycles_prepare();
  for (int i = 0; i < CYCLES_REPEAT; ++i) {
    cycles_reset();
    if (cycles_calls) total += cycles_call();
  }
  print_hex(total);
  return 0;
}
