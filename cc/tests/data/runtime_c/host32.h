/* Built for the host, where long has 64 bits, the conversions stand in for
   the target's 32-bit ones: they clamp and set ERANGE at 32 bits. On the
   target this header adds nothing. */
#if defined(__LP64__)
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
static long strtol32(const char* s, char** end, int base) {
  long v = strtol(s, end, base);
  if (v > 0x7fffffffL) {
    errno = ERANGE;
    return 0x7fffffffL;
  }
  if (v < -0x7fffffffL - 1) {
    errno = ERANGE;
    return -0x7fffffffL - 1;
  }
  return v;
}
static unsigned long strtoul32(const char* s, char** end, int base) {
  unsigned long u = strtoul(s, end, base), magnitude;
  while (isspace((unsigned char)*s)) ++s;
  magnitude = *s == '-' ? -u : u;
  if (errno == ERANGE || magnitude > 0xffffffffUL) {
    errno = ERANGE;
    return 0xffffffffUL;
  }
  return u & 0xffffffffUL;
}
#define strtol strtol32
#define strtoul strtoul32
#endif
