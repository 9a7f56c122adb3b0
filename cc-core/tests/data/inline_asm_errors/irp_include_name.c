/* An INCLUDE written inside an IRP block is read where the assembler reads
   it, before the block runs: a name built from the block's symbol is not
   found, as in a .s file. */
void f(void) {
  __asm__(" irp f,a.i,b.i\n include \"\\f\"\n endr");
}
