/* da-zo: hosted/string.h */

#ifndef _STRING_H
#define _STRING_H

#define __need_size_t
#define __need_NULL
#include <stddef.h>

/* The areas must not overlap; memmove handles overlap. */
void* memcpy(void* d, const void* s, size_t n);
void* memmove(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);
char* strcpy(char* d, const char* s);
/* Pads with nulls up to n, but writes no terminator when s has n or more characters. */
char* strncpy(char* d, const char* s, size_t n);
char* strcat(char* d, const char* s);
/* n limits the characters taken from s, and a null follows them, so d needs strlen(d) + n + 1
   bytes. */
char* strncat(char* d, const char* s, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
int strcoll(const char* a, const char* b);
size_t strxfrm(char* d, const char* s, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
size_t strcspn(const char* s, const char* reject);
size_t strspn(const char* s, const char* accept);
char* strpbrk(const char* s, const char* accept);
char* strstr(const char* s, const char* sub);
/* Writes nulls into s and remembers its place between calls; pass null to continue. */
char* strtok(char* s, const char* delim);
char* strerror(int errnum);
size_t strlen(const char* s);
char* strdup(const char* s);
size_t strnlen(const char* s, size_t max);

#endif
