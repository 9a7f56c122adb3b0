int m[2][2] = { 1, { 2, 3 } };
struct s { struct { int b; } a; int c[5]; };
void f(void) {
  struct s v = { .a.b = 1, .c = { [1 ... 3] = 7, [4] = 9 } };
  int n = 3;
  int vla[n];
  int (*pv)[n] = 0;
  typedef int T;
  struct tag { int z; };
}
