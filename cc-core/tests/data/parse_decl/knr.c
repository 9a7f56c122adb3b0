/* Old-style definitions. */
int f(a, b) int a; char b; { return a; }
int g(a, c) long c; { return 0; }
int h(a) int z; { return 0; }
int proto_only(a);
void outer(void) { int inner(a); }
register_kr(x, y) char *x; { return 0; }
