/*
 * Scans forward for a byte value and returns its first index, or -1.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
int CYCLES_KERNEL cycles_byte_search(const unsigned char *p, int n, int value) {
  for (int i = 0; i < n; ++i)
    if (p[i] == (unsigned char)value) return i;
  return -1;
}
#else
static unsigned char bytes[1000];

void cycles_prepare(void) {
  unsigned char b = 0;
  for (int i = 0; i < 1000; ++i) {
    bytes[i] = b;
    b = b == 199 ? 0 : b + 1;
  }
  /* The fill holds only 0 to 199, so 0xee (238) occurs just here and the search returns 900. */
  bytes[900] = 0xee;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return (unsigned long)cycles_byte_search(bytes, 1000, 0xee); }
#endif
