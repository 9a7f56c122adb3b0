int f(int, long);
void g(void);
int vf(const char *, ...);
int direct(short s) { return f(s, 1); }
void drop(void) { return g(); }
int variadic(float x, char c) { return vf("%f %c", x, c); }
int indirect(int (*fp)(int, long), int a) { return fp(a, 2) + (*fp)(1, a); }
int nested(void) { return f(f(1, 2), f(3, 4)); }
int strings(void) { vf("abc"); vf("abc"); return vf(__func__); }
