/* An equate that names a symbol the module assigns with EQU stays
   deferred: the condition that needs it cannot be decided. */
__asm__("twice equ base*2\n");
__asm__("base equ 3\n");
void f(void) {
  __asm__(" if twice=6\n rept 2\n nop\n endr\n endc");
}
