/* Old-style C without type specifiers: the type is int, with a warning. */
static x;
const y = 3, *z;
extern f();
g(a, b) int a; { return a + b; }
main() { static n; return n; }
int h(a, b);
unsigned u;
long l;
