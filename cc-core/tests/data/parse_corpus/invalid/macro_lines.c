#define TYPE int
#define DECL(n) TYPE n


DECL(a);
DECL(b) __attribute__((aligned(3)));
