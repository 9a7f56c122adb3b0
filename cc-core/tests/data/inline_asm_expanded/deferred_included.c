/* A file that a macro includes by its argument assigns the name an equate
   reads: found before expansion, it keeps the equate deferred, so the
   condition that needs it cannot be decided. */
__asm__("incl macro\n include \\1\n endm\n");
__asm__("quarter equ limit/4\n");
__asm__(" incl deferred_included.i\n");
void f(void) {
  __asm__(" if quarter=2\n rept 2\n nop\n endr\n endc");
}
