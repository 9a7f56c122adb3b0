/* A name no statement defines is known not to be defined, so the engine
   decides the condition and expands the branch the assembler would take;
   the function's own symbol is defined. */
void f(void) {
  __asm__(" ifd somewhere\n rept 2\n nop\n endr\n else\n moveq #1,d0\n endc");
  __asm__(" ifnd _f\n illegal\n else\n rept 2\n nop\n endr\n endc");
}
