/* OPT INCONCE in one text of the unit: as the assembler reads a source
   marked anywhere, every text reads each included file once, also the
   texts before the mark. */
void f(void) { __asm__ volatile(" include \"once_mark_b.i\"\n include \"once_mark_b.i\""); }
void g(void) { __asm__ volatile(" opt inconce"); }
