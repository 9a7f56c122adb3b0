int both(int a, int b) { return a && b; }
int either(int *p, int *q) { return p || q; }
int konst(int x) { return x && 5; }
double pick(int c) { return c ? 1 : 2.0; }
int gnu(int x, int y) { return x ?: y; }
int branch(int a, int b, int c) { if (a && (b || !c)) return 1; return 0; }
