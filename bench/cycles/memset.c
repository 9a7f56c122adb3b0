/*
 * Fills bytes with the low byte of value.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
void CYCLES_KERNEL cycles_memset(unsigned char *dst, int value, int n) {
  while (n-- > 0) *dst++ = (unsigned char)value;
}
#else
static unsigned char buffer[1001];

void cycles_prepare(void) {}

void cycles_reset(void) {}

unsigned long cycles_call(void) {
  /* Starting at offset 1 leaves buffer[0] zero, so the result is 3 * 90 = 270. */
  cycles_memset(buffer + 1, 0x5a, 1000);
  return buffer[1] + buffer[500] + buffer[1000] + buffer[0];
}
#endif
