/* GNU inline assembly with operands, and a volatile barrier. */
static inline int swap_halves(int v) {
  __asm__("swap %0" : "+d"(v));
  return v;
}

static inline int add_into(int a, int b) {
  int r;
  __asm__ volatile("move.l %1,%0\n\tadd.l %2,%0" : "=&d"(r) : "d"(a), "d"(b) : "cc");
  return r;
}

int main(void) {
  __asm__ volatile("" ::: "memory");
  return swap_halves(0x12345678) + add_into(3, 4);
}
