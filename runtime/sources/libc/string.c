/* string.o of libc.a: the memory and string functions of <string.h>,
   byte by byte, and strerror over the TOS error numbers. */
#include <errno.h>
#include <stddef.h>
#include <string.h>

/* Copies, fills, compares and searches raw memory and zero-terminated strings, and turns error
   numbers into fixed texts. The mem functions trust the count they are given, while the str
   functions run to the terminator or to a limit, and none checks the room at the destination.
   Larger string functions are built from smaller ones: strtok and strpbrk rest on the span
   functions, which ask strchr about each character. Only strtok keeps state between calls. */
void* memcpy(void* d, const void* s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  while (n--) *dp++ = *sp++;
  return d;
}

void* memmove(void* d, const void* s, size_t n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  if (dp == sp || n == 0) return d;
  /* Going upwards is right when d lies below s or past its end. With d = s + 2 and n = 4 it would
     overwrite s[2] and s[3] before reading them, so that case copies from the top down. */
  if (dp < sp || dp >= sp + n) {
    while (n--) *dp++ = *sp++;
  } else {
    dp += n;
    sp += n;
    while (n--) *--dp = *--sp;
  }
  return d;
}

void* memset(void* d, int c, size_t n) {
  unsigned char* dp = d;
  while (n--) *dp++ = (unsigned char)c;
  return d;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* ap = a;
  const unsigned char* bp = b;
  for (; n; --n, ++ap, ++bp)
    if (*ap != *bp) return *ap < *bp ? -1 : 1;
  return 0;
}

void* memchr(const void* s, int c, size_t n) {
  const unsigned char* sp = s;
  for (; n; --n, ++sp)
    if (*sp == (unsigned char)c) return (void*)sp;
  return NULL;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return (size_t)(p - s);
}

char* strcpy(char* d, const char* s) {
  char* r = d;
  while ((*d++ = *s++) != 0) {
  }
  return r;
}

char* strncpy(char* d, const char* s, size_t n) {
  char* r = d;
  for (; n && *s; --n) *d++ = *s++;
  /* Pads with zeros up to n. If s has n or more characters nothing is left to pad and d gets no
     terminator: "abcd" with n = 3 stores just "abc". */
  for (; n; --n) *d++ = 0;
  return r;
}

char* strcat(char* d, const char* s) {
  strcpy(d + strlen(d), s);
  return d;
}

/* Writes up to n + 1 bytes after the old text, since the terminator is not counted in n. */
char* strncat(char* d, const char* s, size_t n) {
  char* p = d + strlen(d);
  for (; n && *s; --n) *p++ = *s++;
  *p = 0;
  return d;
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  /* Ordered as unsigned bytes, so characters from 0x80 up sort after ASCII even where char is
     signed. */
  return (unsigned char)*a < (unsigned char)*b ? -1 : (unsigned char)*a > (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t n) {
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
    if (!*a) return 0;
  }
  return 0;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    /* Tested before the end check, so that c = 0 finds the terminator; strspn has to allow for
       this. */
    if (*s == (char)c) return (char*)s;
    if (!*s) return NULL;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = NULL;
  for (;; ++s) {
    if (*s == (char)c) found = s;
    if (!*s) return (char*)found;
  }
}

/* The s[n] test ends the scan at the terminator, which strchr would otherwise report as accepted. */
size_t strspn(const char* s, const char* accept) {
  size_t n = 0;
  while (s[n] && strchr(accept, s[n])) ++n;
  return n;
}

size_t strcspn(const char* s, const char* reject) {
  size_t n = 0;
  while (s[n] && !strchr(reject, s[n])) ++n;
  return n;
}

char* strpbrk(const char* s, const char* accept) {
  s += strcspn(s, accept);
  return *s ? (char*)s : NULL;
}

char* strstr(const char* s, const char* sub) {
  size_t n = strlen(sub);
  if (n == 0) return (char*)s;
  for (; *s; ++s)
    if (*s == *sub && strncmp(s, sub, n) == 0) return (char*)s;
  return NULL;
}

/* Cuts s up in place, and next holds where a call with a null s resumes. It is null before the
   first string and once the last token is out, so further calls return NULL. Two strings cannot be
   split in alternation. */
char* strtok(char* s, const char* delim) {
  static char* next;
  char* start;
  if (!s) s = next;
  if (!s) return NULL;
  s += strspn(s, delim);
  if (!*s) {
    next = NULL;
    return NULL;
  }
  start = s;
  s += strcspn(s, delim);
  if (*s) {
    *s = 0;
    next = s + 1;
  } else {
    next = NULL;
  }
  return start;
}

struct error_text {
  int number;
  const char* text;
};

static const struct error_text error_texts[] = {
    {E_OK, "No error"},
    {EERROR, "General error"},
    {EDRNRDY, "Drive not ready"},
    {EUKCMD, "Unknown command"},
    {E_CRC, "CRC error"},
    {EBADRQ, "Bad request"},
    {E_SEEK, "Seek error"},
    {EMEDIA, "Unknown media"},
    {ESECNF, "Sector not found"},
    {EPAPER, "Out of paper"},
    {EWRITEF, "Write fault"},
    {EREADF, "Read fault"},
    {EWRPRO, "Write protected"},
    {E_CHNG, "Media changed"},
    {EUNDEV, "Unknown device"},
    {EBADSF, "Bad sectors on format"},
    {EOTHER, "Insert other disk"},
    {EINVFN, "Invalid function number"},
    {EFILNF, "File not found"},
    {EPTHNF, "Path not found"},
    {ENHNDL, "Too many open files"},
    {EACCDN, "Access denied"},
    {EIHNDL, "Invalid handle"},
    {ENSMEM, "Insufficient memory"},
    {EIMBA, "Invalid memory block address"},
    {EDRIVE, "Invalid drive"},
    {ENSAME, "Cross-device rename"},
    {ENMFIL, "No more files"},
    {ERANGE, "Result out of range"},
    {EINTRN, "Internal error"},
    {EPLFMT, "Invalid program format"},
    {EGSBF, "Memory block growth failure"},
    {EEXIST, "File exists"},
    {EINVAL, "Invalid argument"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Argument out of domain"},
    {EILSEQ, "Illegal byte sequence"},
    {EINTR, "Interrupted call"},
    {EAGAIN, "Resource temporarily unavailable"},
};

/* Linear search in which the first match wins. The result points to constant text, which callers
   must neither change nor free. */
char* strerror(int errnum) {
  size_t i;
  for (i = 0; i < sizeof error_texts / sizeof error_texts[0]; ++i)
    if (error_texts[i].number == errnum) return (char*)error_texts[i].text;
  return (char*)"Unknown error";
}
