/* Plain templates only: the module comes back unchanged. */
int f(int x) {
  __asm__(" ifd FOO\n nop\n endc\n addq.l #1,%0" : "+d"(x));
  return x;
}
