/* The symbol a macro defines through its argument counts as assigned, so
   an equate naming it stays deferred. */
__asm__("defsym macro\n\\1 equ 4\n endm\n");
__asm__("next equ sym+1\n");
__asm__(" defsym sym\n");
void f(void) {
  __asm__(" if next=5\n rept 2\n nop\n endr\n endc");
}
