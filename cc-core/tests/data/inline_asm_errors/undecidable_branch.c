/* A condition on a name that a statement left to the assembler (a word
   that is no instruction, perhaps a macro of the final assembly) may have
   defined, whose branch needs the engine. */
void f(void) {
  __asm__(" mystery_word d0\n ifd somewhere\n rept 2\n nop\n endr\n endc");
}
