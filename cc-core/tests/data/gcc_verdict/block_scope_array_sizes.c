/* The same checks for objects of block scope, automatic or static. */
void f(void) {
  int m[-1] = {1};
}
void g(void) {
  static char a[2147483648] = "x";
}
void h(void) {
  char b[0x40000000][4] = {1};
  int c[-2];
}
void k(void) {
  struct { int x[0x40000000][4]; } s = {{1}};
}
