/* A macro that includes the file its argument names: the missing file is
   reported at the line of the statement that invokes the macro. */
__asm__("incl macro\n include \\1\n endm\n");
void f(void) {
  __asm__(" nop");
  __asm__(" incl missing_by_macro.i");
}
