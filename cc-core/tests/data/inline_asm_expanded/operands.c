/* Templates with operands: the references come back as %N after the
   engine ran, %10 apart from %1, and a macro defined in one function is
   invoked in another; a plain template in the same module is rewritten
   too (its text is the engine's copy). */
__asm__("addin macro\n add.l \\1,\\2\n endm\n");

int twice(int x) {
  int y;
  __asm__(" rept 2\n addin %1,%0\n endr" : "=d"(y) : "d"(x), "0"(x));
  return y;
}

int many(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k) {
  __asm__(" irp r,%1,%10\n add.l \\r,%0\n endr"
          : "+m"(a) : "g"(b), "g"(c), "g"(d), "g"(e), "g"(f), "g"(g), "g"(h), "g"(i), "g"(j), "g"(k));
  __asm__(" moveq #0,%0 ; 100%%" : "=d"(b));
  return a + b;
}

int pick(int x) {
  __asm__("n equ 3\n if n>2\n addin #n,%0\n else\n subq.l #1,%0\n endc" : "+d"(x));
  return x;
}

int percent(int x) {
  __asm__(" rept 2\n add.l %0,%%d0\n endr" : : "d"(x) : "d0");
  return x;
}
