/* A macro defined in one asm statement captures that statement's operand;
   invoking it from a later statement would name an operand it has not. */
int f(int x) {
  __asm__("grab macro\n move.l %0,d0\n endm" : "+d"(x));
  __asm__(" grab" : "+d"(x));
  return x;
}
