/* Function definitions: each keeps the parameters of its own list, whatever
   list the declarator read last, and the names its body sees. */
int plain(int x) { return x; }
int (*returns_fp(int outer))(int inner) { return 0; }
int (*returns_fp2(int same))(int same) { return 0; }
int takes_fp(int (*cb)(int arg), int after) { return after; }
int unnamed(int, char c) { return c; }
int knr(a, b) int a; char b; { return a + b; }
int after_knr(long y) { return y; }
int many(int p0, int p1, int p2, int p3, int p4, int p5) { return p5; }
int nested(void) { int inside(int z) { return z; } return inside(1); }
