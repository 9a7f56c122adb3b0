/* After a word that is no instruction the invocation counter is unknown:
   a macro defined afterwards is expanded, but not one that numbers its
   labels with the counter. */
void f(void) {
  __asm__(" frob d0\n macro zap\n clr.l \\1\n endm\n zap d0\n"
          " macro spin\nl\\@: dbra \\1,l\\@\n endm\n spin d0");
}
