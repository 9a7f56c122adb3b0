// argv: one two  three	four
/* main(argc, argv): the command line split at blanks, argv[0] a string that
   can be read, argv[argc] a null pointer. */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  printf("argc %d\n", argc);
  printf("argv[0] %s\n", strlen(argv[0]) < 128 ? "readable" : "too long");
  for (int i = 1; i < argc; ++i) printf("argv[%d] \"%s\"\n", i, argv[i]);
  printf("argv[argc] %s\n", argv[argc] ? "set" : "null");
  return argc;
}
