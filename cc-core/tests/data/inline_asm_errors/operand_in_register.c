/* A repeat count taken from a C operand cannot be known before selection. */
int f(int x) {
  __asm__(" nop");
  __asm__(" rept %1\n nop\n endr" : "+d"(x) : "d"(x));
  return x;
}
