/* After a block left to the assembler that may switch ALTMACRO, an IRP
   whose body reads differently in the two modes cannot be expanded. */
void f(void) {
  __asm__(" ifne somewhere\n altmacro\n endc\n irp r,d0\n clr.l r\n endr");
}
