/* A freestanding stand-in for csmith's runtime header: the checksum
   routines and safe arithmetic a csmith program calls, with no C library
   beneath. The program's main becomes csmith_main; rig_main (the qemu
   rig's entry) calls it without arguments, so only the checksum line is
   printed, through the rig's rig_write_c. Both
   compilers of scripts/csmith-diff build it the same way. */
#ifndef CSMITH_STANDIN_H
#define CSMITH_STANDIN_H

/* The 680x0's widths, written out: neither compiler's headers are used. */
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;
typedef unsigned long csmith_size_t;
#define CHAR_BIT 8
#define INT8_MIN (-128)
#define INT8_MAX 127
#define UINT8_MAX 255
#define INT16_MIN (-32767 - 1)
#define INT16_MAX 32767
#define UINT16_MAX 65535
#define INT32_MIN (-2147483647 - 1)
#define INT32_MAX 2147483647
#define UINT32_MAX 4294967295U
#define INT64_MIN (-9223372036854775807LL - 1)
#define INT64_MAX 9223372036854775807LL
#define UINT64_MAX 18446744073709551615ULL
#define INT_MIN INT32_MIN
#define INT_MAX INT32_MAX
#define UINT_MAX UINT32_MAX
#define NULL ((void *)0)
#define FLT_MAX 3.40282346638528859811704183484516925e+38F
#define DBL_MAX 1.79769313486231570814527423731704357e+308

/* Only the safe float operations call these; csmith passes them no NaN. */
static float fabsf(float x) { return x < 0 ? -x : x; }
static double fabs(double x) { return x < 0 ? -x : x; }

/* The rig's routines take their arguments on the stack; a compiler whose
   default convention passes them in registers is given RIG_CALL (for
   da-zo, __cdecl) on its command line. */
#ifndef RIG_CALL
#define RIG_CALL
#endif
void RIG_CALL rig_write_c(const void *buffer, long length);

static int strcmp(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return (unsigned char)*a - (unsigned char)*b;
}

/* Struct copies and clears may call these. */
void *memcpy(void *dest, const void *src, csmith_size_t n) {
  unsigned char *d = (unsigned char *)dest;
  const unsigned char *s = (const unsigned char *)src;
  while (n--) *d++ = *s++;
  return dest;
}
void *memset(void *dest, int c, csmith_size_t n) {
  unsigned char *d = (unsigned char *)dest;
  while (n--) *d++ = (unsigned char)c;
  return dest;
}

static void csmith_put_text(const char *text) {
  long n = 0;
  while (text[n]) ++n;
  rig_write_c(text, n);
}

static void csmith_put_hex(uint32_t value) {
  char digits[9];
  int i, first = 7;
  for (i = 7; i >= 0; --i) {
    digits[i] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  }
  while (first > 0 && digits[7 - first] == '0') --first;
  digits[8] = 0;
  csmith_put_text(digits + 7 - first);
}

/* The formats csmith prints: %d, %s, %X and %lX. */
static int printf(const char *format, ...) {
  __builtin_va_list ap;
  __builtin_va_start(ap, format);
  for (; *format; ++format) {
    if (*format != '%') {
      rig_write_c(format, 1);
      continue;
    }
    if (*++format == 'l') ++format;
    if (*format == 's') {
      csmith_put_text(__builtin_va_arg(ap, const char *));
    } else if (*format == 'X') {
      csmith_put_hex(__builtin_va_arg(ap, uint32_t));
    } else {
      int v = __builtin_va_arg(ap, int);
      char digits[12];
      int i = 11;
      uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
      digits[i] = 0;
      do {
        digits[--i] = (char)('0' + u % 10);
        u /= 10;
      } while (u);
      if (v < 0) digits[--i] = '-';
      csmith_put_text(digits + i);
    }
  }
  __builtin_va_end(ap);
  return 0;
}

#define UNDEFINED(v) (v)
#define LOG_INDEX
#define LOG_EXEC
#define STATIC static
#define FUNC_NAME(x) (safe_##x)
#include "safe_math.h"
#undef FUNC_NAME
#define INT_BIT (sizeof(int) * CHAR_BIT)
#define _CSMITH_BITFIELD(x) (((x) > INT_BIT) ? ((x) % INT_BIT) : (x))

static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFUL;

static void crc32_gentab(void) {
  const uint32_t poly = 0xEDB88320UL;
  int i, j;
  for (i = 0; i < 256; i++) {
    uint32_t crc = i;
    for (j = 8; j > 0; j--) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
    crc32_tab[i] = crc;
  }
}

static void crc32_byte(uint8_t b) {
  crc32_context = ((crc32_context >> 8) & 0x00FFFFFF) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

static void crc32_8bytes(uint64_t val) {
  int i;
  for (i = 0; i < 64; i += 8) crc32_byte((val >> i) & 0xff);
}

static void transparent_crc(uint64_t val, char *vname, int flag) {
  crc32_8bytes(val);
  if (flag) printf("...checksum after hashing %s : %X\n", vname, crc32_context ^ 0xFFFFFFFFU);
}

static void transparent_crc_bytes(char *ptr, int nbytes, char *vname, int flag) {
  int i;
  for (i = 0; i < nbytes; i++) crc32_byte(ptr[i]);
  if (flag) printf("...checksum after hashing %s : %X\n", vname, crc32_context ^ 0xFFFFFFFFU);
}

static void platform_main_begin(void) {}

static void platform_main_end(uint32_t crc, int flag) {
  (void)flag;
  csmith_put_text("checksum = ");
  csmith_put_hex(crc);
  csmith_put_text("\n");
}

#define main csmith_main
int csmith_main(int argc, char *argv[]);

/* CSMITH_HASHES prints the checksum after every variable, as csmith's
   "1" argument does: the first line that differs names the variable. */
int rig_main(void) {
  static char name[] = "csmith", one[] = "1";
  static char *argv[] = {name, one, 0};
#ifdef CSMITH_HASHES
  return csmith_main(2, argv);
#else
  return csmith_main(1, argv);
#endif
}

#endif
