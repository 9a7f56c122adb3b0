// console: first line|two  words||x|last
// Reads the console's lines with fgets and getchar: each comes with its
// '\n', an empty line is one, and a line longer than fgets's room comes in
// pieces.
#include <stdio.h>
#include <string.h>

int main(void) {
  char buf[64], small[4];
  int c, n = 0;
  if (!fgets(buf, sizeof buf, stdin)) return 1;
  printf("fgets [%s] %d\n", buf, (int)strlen(buf));
  while ((c = getchar()) != EOF && c != '\n') n++;
  printf("getchar %d then %d\n", n, c);
  if (!fgets(buf, sizeof buf, stdin)) return 2;
  printf("empty [%s]\n", buf);
  c = getchar();
  printf("char %c then %d\n", c, getchar());
  while (fgets(small, sizeof small, stdin)) {
    printf("piece [%s]\n", small);
    if (strchr(small, '\n')) break;
  }
  return 0;
}
