_Static_assert(K, "before the constant");
enum { K = 1 };
_Static_assert(K, "after the constant");
_Static_assert(sizeof(int) == 4, "int is four bytes");
_Static_assert(sizeof(struct { char c; int i; }) == 6, "int aligned to two");
int v = 1;
_Static_assert(v, "a variable");
_Static_assert(0, "always fails");
