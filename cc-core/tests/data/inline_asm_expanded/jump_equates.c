/* Jump and call targets through equates: one defined in the same
   statement becomes its value; one defined by a later statement is
   written in by the pass after every text ran; a call of a C function
   stays as written; one whose value never becomes known is marked for
   selection. */
__asm__("vec equ 8\n");

void early(void) {
  __asm__(" jsr vec(pc)\n jmp late(pc)");
}

void calls(int x) {
  __asm__(" jsr _early");
  __asm__("far equ %0\n jsr far(pc)" : : "i"(40));
  __asm__("late equ 16\n rept 1\n endr");
  (void)x;
}
