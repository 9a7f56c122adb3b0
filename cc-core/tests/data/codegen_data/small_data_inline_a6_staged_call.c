// options small
int counter;
extern void f(void);
int call_out(void) { __asm__ volatile ("move.l #1,a6\n\tjsr _f"); return counter; }
