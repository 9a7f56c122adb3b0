void f(int a) {
  int r;
  __asm__("%[q] %[zz]" : [q] "=d"(r) : [q] "d"(a));
  __asm__("%[q" : : [q] "d"(a));
}
