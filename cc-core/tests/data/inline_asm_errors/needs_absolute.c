/* A repeat count naming a label is not absolute; the failing statement is
   in the second function. */
int g(void) { __asm__(" rept 2\n nop\n endr"); return 0; }
int f(void) {
  __asm__(
      " rept here\n nop\n endr");
  return 1;
}
