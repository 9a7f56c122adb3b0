/* Strings and characters: literal tables, library calls, hand loops. */
#include <string.h>

static const char *const words[] = {"alpha", "beta", "gamma", "delta"};
static char buffer[32] = "start";
char wide_enough[] = "0123456789";

static int count_char(const char *s, char c) {
  int n = 0;
  for (; *s; ++s) n += *s == c;
  return n;
}

static void reverse(char *s) {
  size_t n = strlen(s);
  for (size_t i = 0; i < n / 2; ++i) {
    char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

int main(void) {
  strcpy(buffer, words[2]);
  strcat(buffer, "!");
  reverse(buffer);
  int r = count_char(buffer, 'a') + (int)strlen(wide_enough);
  r += strcmp(words[0], words[1]) < 0;
  r += memcmp(wide_enough, "0123", 4) == 0;
  return r + "xyz"[1] + sizeof("abc");
}
