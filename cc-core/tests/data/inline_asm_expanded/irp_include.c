/* An INCLUDE inside an IRP block takes its file name from the block's
   symbol, and inside a macro from the macro's argument. */
__asm__("incl macro\n include \"\\1\"\n endm\n");
void f(void) {
  __asm__(" irp f,irp_include_b.i,irp_include_b.i\n include \"\\f\"\n endr\n incl irp_include_b.i");
}
