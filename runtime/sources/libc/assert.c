/* assert.o of libc.a: the routine a failed assert() calls. The message
   goes to the error stream, then the program ends as abort() ends it. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

void _assert_fail(const char* expr, const char* file, int line) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  abort();
}
