/* An INCLUDE inside a macro takes its file name from the macro's argument,
   also when the macro is invoked from an IRP block. */
__asm__("incl macro\n include \"\\1\"\n endm\n");
void f(void) {
  __asm__(" incl irp_include_b.i\n irp f,irp_include_b.i,irp_include_b.i\n incl \\f\n endr");
}
