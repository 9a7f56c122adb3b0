#include "cycles.h"

#ifndef CYCLES_DRIVER
/* A scanner looping on a switch whose next state each case sets: counts
   the numbers and words of a text and sums the numbers' digits. */
long CYCLES_KERNEL cycles_state_machine(const unsigned char *p, int n) {
  int state = 0, i = 0;
  long words = 0, numbers = 0, digits = 0;
  for (;;) {
    switch (state) {
      case 0:
        if (i >= n) return (words << 20) + (numbers << 10) + digits;
        state = p[i] >= '0' && p[i] <= '9' ? 1 : p[i] >= 'a' && p[i] <= 'z' ? 2 : 3;
        break;
      case 1:
        ++numbers;
        state = 4;
        break;
      case 2:
        ++words;
        state = 5;
        break;
      case 3:
        ++i;
        state = 0;
        break;
      case 4:
        digits += p[i] - '0';
        ++i;
        state = i < n && p[i] >= '0' && p[i] <= '9' ? 4 : 0;
        break;
      case 5:
        ++i;
        state = i < n && p[i] >= 'a' && p[i] <= 'z' ? 5 : 0;
        break;
      default:
        return -1;
    }
  }
}
#else
static unsigned char text[1000];

void cycles_prepare(void) {
  static const char pattern[] = "abc 12 de, 7 fgh 345 i; ";
  for (int i = 0, k = 0; i < 1000; ++i, ++k) {
    if (!pattern[k]) k = 0;
    text[i] = (unsigned char)pattern[k];
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_state_machine(text, 1000); }
#endif
