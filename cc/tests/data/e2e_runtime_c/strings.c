/* string.h and ctype.h: copies, searches, comparisons by sign, tokens and
   the classification of every byte of the C locale. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

static int sign(int v) { return v < 0 ? -1 : v > 0; }

int main(void) {
  char buf[64], *tok, *save;
  const char* words = "alpha, beta,,gamma ; delta";
  unsigned long classes[8] = {0};
  int c, i;

  strcpy(buf, "hello");
  strcat(buf, ", world");
  printf("[%s] %lu\n", buf, (unsigned long)strlen(buf));
  strncpy(buf, "abc", 6);
  printf("%d %d %d %d\n", buf[3], buf[4], buf[5], buf[6]);
  printf("%d %d %d %d\n", sign(strcmp("abc", "abd")), sign(strcmp("b", "a")), sign(strcmp("", "")),
         sign(strncmp("abcx", "abcy", 3)));
  printf("%d %d\n", sign(memcmp("\x80", "\x7f", 1)), sign(strcmp("\xff", "a")));
  printf("%s|%s|%s\n", strchr("banana", 'n'), strrchr("banana", 'n'), strstr("banana", "nan"));
  printf("%d %d\n", strchr("abc", 'z') == NULL, strchr("abc", '\0') - "abc");
  printf("%lu %lu\n", (unsigned long)strspn("aabbcd", "ab"), (unsigned long)strcspn("hello", "lo"));
  printf("%s\n", strpbrk("hello world", "ow"));
  memset(buf, 'x', 10);
  buf[10] = 0;
  memmove(buf + 2, buf, 5);
  memcpy(buf, "01", 2);
  printf("%s\n", buf);
  strcpy(buf, "0123456789");
  memmove(buf, buf + 3, 7);
  printf("%s\n", buf);
  strcpy(buf, words);
  for (tok = strtok(buf, ", ;"); tok; tok = strtok(NULL, ", ;")) printf("<%s>", tok);
  printf("\n");
  save = memchr(words, ';', strlen(words));
  printf("%s\n", save ? save : "none");
  for (c = 0; c < 256; ++c) {
    int bits = (isalpha(c) != 0) | (isdigit(c) != 0) << 1 | (isspace(c) != 0) << 2 | (ispunct(c) != 0) << 3 |
               (isupper(c) != 0) << 4 | (islower(c) != 0) << 5 | (isxdigit(c) != 0) << 6 |
               (iscntrl(c) != 0) << 7 | (isprint(c) != 0) << 8 | (isgraph(c) != 0) << 9 |
               (isalnum(c) != 0) << 10;
    classes[c / 32] = classes[c / 32] * 31 + (unsigned long)bits;
    if (toupper(c) != (islower(c) ? c - 32 : c) || tolower(c) != (isupper(c) ? c + 32 : c))
      printf("case %d\n", c);
  }
  for (i = 0; i < 8; ++i) printf("%08lx%c", classes[i] & 0xffffffffUL, i == 7 ? '\n' : ' ');
  printf("%d %d %d\n", toupper('a'), tolower('Z'), toupper(EOF));
  return 0;
}
