/*
 * Computes a reflected CRC-32 bit by bit, without a table.
 */
#include "cycles.h"

#ifndef CYCLES_DRIVER
unsigned long CYCLES_KERNEL cycles_crc32(const unsigned char *p, int n) {
  unsigned long crc = 0xffffffffUL;
  while (n--) {
    crc ^= *p++;
    /* Negating the low bit gives all ones or zero, applying the polynomial without a branch. */
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320UL & -(crc & 1));
  }
  return ~crc;
}
#else
static unsigned char bytes[256];

void cycles_prepare(void) {
  unsigned char b = 11;
  for (int i = 0; i < 256; ++i, b += 37) bytes[i] = b;
}

void cycles_reset(void) {}

unsigned long cycles_call(void) { return cycles_crc32(bytes, 256); }
#endif
