/* Linked into the reference builds only: their 68881 rounds every result
   to double, as da-zo's soft-float and 68000 builds do, since an extended
   intermediate now and then prints another last digit. */
__attribute__((constructor)) static void round_to_double(void) {
  __asm__ volatile("fmove.l %0,%%fpcr" : : "d"(0x80));
}
