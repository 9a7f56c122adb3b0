/* exit() runs the atexit functions in the reverse order of their
   registration, then flushes the buffered output, also what the functions
   themselves printed, and ends with exit's status. */
#include <stdio.h>
#include <stdlib.h>

static void first(void) { printf("first registered, last run\n"); }
static void second(void) { printf("second"); }
static void third(void) {
  printf("third registered, first run\n");
  fflush(stdout);
}

int main(void) {
  int i;
  if (atexit(first) || atexit(second) || atexit(third)) return 9;
  for (i = 0; i < 300; ++i) printf("%c", 'a' + i % 26);
  printf("\nno newline before exit:");
  exit(3);
}
