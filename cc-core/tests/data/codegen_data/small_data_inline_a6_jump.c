// options small
int counter;
int jump_out(void) { __asm__ volatile ("move.l #1,a6\n\tjmp (a0)"); return counter; }
