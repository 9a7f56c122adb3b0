int printf(const char *, ...);
int putchar(int);
int rewrite(int c) {
  int n = printf("");
  n += printf();
  n += printf("x");
  n += printf("ab");
  n += printf("ab\n");
  n += printf("%s\n", "abc");
  n += printf("%s", "abc");
  n += printf("%c", c);
  n += printf("\n");
  return n;
}
int kept(int v) { return printf("%d\n", v) + printf("100%%\n") + __builtin_printf("q%c", v); }
