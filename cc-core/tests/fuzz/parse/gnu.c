/* Packs GNU extensions into one function, from computed goto and statement expressions to case
   ranges and extended asm. */
int f(int);
struct s { int a; char b[4]; };
void g(int n, ...) {
  __builtin_va_list ap;
  __builtin_va_start(ap, n);
  int v = __builtin_va_arg(ap, int);
  typeof(v) w = v;
  void *p = &&done;
  goto *p;
  int x = ({ int t = f(w); t * 2; });
  /* `x ?: 3` yields x unless it is zero. */
  int y = x ?: 3;
  int vla[n];
  struct s q = { .b[1] = 2, .a = 1 };
  int o = __builtin_offsetof(struct s, b[2]);
  switch (y) { case 0 ... 9: x++; break; default: ; }
done:
  __asm__ __volatile__("move.l %0,d0" : : "r"(x) : "d0");
  __builtin_va_end(ap);
}
