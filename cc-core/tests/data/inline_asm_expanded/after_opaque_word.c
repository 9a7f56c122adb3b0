/* A word that is no instruction is left to the assembler; a macro defined
   after it is definite and expands. */
void f(void) {
  __asm__(" frob d0\n macro zap\n clr.l \\1\n endm\n zap d2");
}
