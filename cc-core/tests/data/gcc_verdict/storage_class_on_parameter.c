/* A parameter may be register, nothing else. */
int f(typedef int x);
int g(register int y) { return y; }
