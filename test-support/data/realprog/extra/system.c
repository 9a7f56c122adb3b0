/* The process and file-system facilities a TOS program without a shell
   lacks: no environment, no command processor, no temporary files. */
#include <stdio.h>
#include <stdlib.h>

char *getenv(const char *name) {
  (void)name;
  return NULL;
}

int system(const char *command) { return command ? -1 : 0; }

FILE *tmpfile(void) { return NULL; }

char *tmpnam(char *buffer) {
  (void)buffer;
  return NULL;
}
