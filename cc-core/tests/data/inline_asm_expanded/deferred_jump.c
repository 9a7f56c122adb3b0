/* A jump to an equate that reads a name the module assigns: the equate
   stays deferred while the texts run, and once every text has, the final
   sweeps settle it and the jump carries its value. */
__asm__("target equ base+4\n");
void f(void) {
  __asm__(" jmp target");
}
__asm__("base equ $1000\n");
