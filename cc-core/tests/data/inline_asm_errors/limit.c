/* One repeat count over the limit. */
void f(void) { __asm__(" rept 5000\n nop\n endr"); }
