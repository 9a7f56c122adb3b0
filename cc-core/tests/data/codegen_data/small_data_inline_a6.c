// options small
int counter;
int grab(void) { int v; __asm__ volatile ("move.l a6,%0" : "=d"(v)); return v + counter; }
