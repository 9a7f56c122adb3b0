int in_out(int a) {
  int r;
  __asm__("move.l %1,%0" : "=d"(r) : "d"(a));
  return r;
}
int read_write(int v) {
  asm volatile("addq.l #1,%0" : "+r"(v));
  return v;
}
int named(int a, int b) {
  int r;
  __asm__("add.l %[x],%[res]; add.l %w[y],%[res]" : [res] "=d"(r) : [x] "d"(a), [y] "d"(b));
  return r;
}
int matching(int a) {
  int r;
  __asm__("neg.l %0" : "=d"(r) : "0"(a) : "cc");
  return r;
}
void memory(int *p) {
  int m = 1;
  __asm__ volatile("move.l %1,%0" : "=m"(*p) : "m"(m) : "memory", "d0");
  __asm__ volatile("nop");
  __asm__("move.l #5,%%d0 %% %0" : : "d"(m));
}
