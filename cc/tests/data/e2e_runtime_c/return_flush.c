/* A return from main ends the program as exit() would: the atexit
   function runs, then every open stream is flushed, stdout's text without
   its last newline as well; the status is main's value. */
#include <stdio.h>
#include <stdlib.h>

static void done(void) { printf(" [done]"); }

int main(void) {
  long i;
  atexit(done);
  setvbuf(stdout, NULL, _IOFBF, 256);
  for (i = 0; i < 400; ++i) printf("%ld%c", i * i, i % 16 == 15 ? '\n' : ' ');
  printf("tail without newline");
  return 5;
}
