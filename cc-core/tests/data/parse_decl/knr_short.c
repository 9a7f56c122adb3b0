//! mshort
/* Under -mshort an undeclared old-style parameter is a short, as is int. */
int f(a) { return a; }
unsigned u;
static s;
long l;
int __attribute__((aligned(2))) i;
