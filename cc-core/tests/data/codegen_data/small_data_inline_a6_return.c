// options small
int counter;
int leave_early(void) { __asm__ volatile ("move.l #1,a6\n\trts"); return counter; }
