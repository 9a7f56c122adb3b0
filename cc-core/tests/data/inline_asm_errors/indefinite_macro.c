/* A word that is no instruction may be a macro of the final assembly and
   may have redefined any macro: one known only from before it can no
   longer be expanded. */
__asm__(" macro zap\n clr.l \\1\n endm\n zap d0");
void f(void) {
  __asm__(" frob d0\n zap d1");
}
