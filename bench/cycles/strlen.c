/*
 * Measures a string by walking to its zero byte and subtracting pointers.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
int CYCLES_KERNEL cycles_strlen(const char *s) {
  const char *p = s;
  while (*p) ++p;
  return (int)(p - s);
}
#else
static char text[1001];

void cycles_prepare(void) {
  char c = 'a';
  /* Stopping at 1000 leaves text[1000] zero as the terminator. */
  for (int i = 0; i < 1000; ++i) {
    text[i] = c;
    c = c == 'z' ? 'a' : c + 1;
  }
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_strlen(text); }
#endif
