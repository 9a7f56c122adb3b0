/* Inline assembly operand bindings, one function a constraint family. The
   templates are written so that both compilers accept them. */
int bind_r(int a, int b) {
  int y;
  __asm__("move.l %1,%0\n\tadd.l %2,%0" : "=&r"(y) : "r"(a), "r"(b));
  return y;
}

int bind_d(int a) {
  int y;
  __asm__("move.l %1,%0\n\tnot.l %0" : "=d"(y) : "d"(a));
  return y;
}

int bind_a(const int* p) {
  int y;
  __asm__("move.l 4(%1),%0" : "=d"(y) : "a"(p));
  return y;
}

int bind_m(int a) {
  int y;
  __asm__("move.l %1,%0\n\tswap %0" : "=d"(y) : "m"(a));
  return y;
}

int bind_g(int a, int b) {
  __asm__("sub.l %1,%0" : "+d"(a) : "g"(b));
  return a;
}

int bind_i(int a) {
  __asm__("add.l %1,%0" : "+d"(a) : "i"(1000));
  return a;
}

int bind_n(int a) {
  __asm__("addq.l %1,%0" : "+d"(a) : "n"(3));
  return a;
}

int bind_tied(int a, int b) {
  int y;
  __asm__("eor.l %2,%0" : "=d"(y) : "0"(a), "d"(b));
  return y;
}

int bind_plus(int a) {
  __asm__("lsl.l #2,%0" : "+r"(a));
  return a;
}

int bind_regvar(int a) {
  register int x __asm__("d3") = a;
  __asm__("neg.l %0" : "+d"(x));
  return x;
}

int bind_clobber(int a) {
  int y;
  __asm__("move.l %1,%%a5\n\tmove.l %%a5,%%d2\n\tmove.l %%d2,%0" : "=d"(y) : "d"(a) : "d2", "a5");
  return y + 1;
}

void bind_store(int* p, int v) {
  __asm__("move.l %1,%0" : "=m"(*p) : "d"(v));
}
