// options O2 cdecl
/* Inline assembly whose control stays inside it touches only the registers
   it declares, so the two argument loads before it join in one movem; one
   that may branch out reads every register, the ones live where it goes,
   and the loads stay as they are. */
int in_place(int a, int b) {
  int r;
  __asm__ volatile("move.l %1,%0\n\tadd.l %2,%0\n\tbeq in_place_end\nin_place_end:" : "=&d"(r) : "d"(a), "d"(b));
  return r;
}
int leaves(int a, int b) {
  int r;
  __asm__ volatile("move.l %1,%0\n\tadd.l %2,%0\n\tbeq _elsewhere" : "=&d"(r) : "d"(a), "d"(b));
  return r;
}
