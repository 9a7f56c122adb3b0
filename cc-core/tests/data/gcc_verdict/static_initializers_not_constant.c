/* A static initializer that cannot be written as data is refused, whatever
   it reads. */
int f(void);
struct S { int a; } s;
int *p;
int g(void) {
  static int b1 = f();
  static int b2 = s.a;
  return b1 + b2;
}
int a1 = f();
int a2 = s.a;
int a3 = *p;
int a4 = p[1];
int fine1 = 1 ? 2 : 3;
int *fine2 = &s.a;
int fine3 = sizeof s.a;
