/* Redeclarations compare parameters after adjustment: arrays and functions
   become pointers, the parameter's own qualifiers do not count, and an
   old-style definition agrees with a prototype of its promoted types. */
void f(char b[]);
void f(char *b) {}
void h(int g(void));
void h(int (*g)(void)) {}
void k(int *restrict p);
void k(int *p) {}
void c(const int n);
void c(int n) {}
void g(int);
void g(x) unsigned char x; {}
void d(double);
void d(x) float x; {}
void m(int a[3][4]);
void m(int (*a)[4]) {}
