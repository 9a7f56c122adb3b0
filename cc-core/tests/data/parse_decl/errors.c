/* Syntax that gcc rejects. */
int f(a, void);
int g(int, );
int h(int, void);
struct S { int a; int b };
foo x;
int ok1;
foo bar = { 1, 2 }; int ok2;
foo(1);
typedef int T = 1;
int y = ;
_Static_assert(1, "a" "b");
struct R { int a int b; int c = 3; unknown_t m; };
int after;
