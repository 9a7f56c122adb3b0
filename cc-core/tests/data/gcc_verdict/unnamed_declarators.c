/* Every declarator of a declaration names what it declares. */
enum e X,;
int a,;
int *;
int b, = 3;
int (*)[3], c;
void f(void) { int d,; }
struct T { int m; };
struct T;
