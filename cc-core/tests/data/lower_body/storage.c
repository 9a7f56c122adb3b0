struct S { int a, b; };
int f(void);
void use(void *);
int scalar_literal(void) { int *p = &(int){5}; return (int){6} + *p; }
int struct_literal(void) { struct S s = (struct S){.a = 1}; use(&(struct S){2, 3}); return s.a; }
int array_literal(void) { int *p = (int[]){1, 2, 3}; return p[1]; }
int stmt_exprs(void) {
  int a = ({ 1; int y; });
  int b = ({ 1; ; });
  int c = ({ int t = f(); t * 2; });
  return a + b + c;
}
int table[] = {1, 2, 3};
struct __attribute__((aligned(8))) A8 { int x; };
int type_queries(int x) {
  int __attribute__((aligned(8))) y = x;
  return sizeof table + sizeof((int[]){[9] = 1}) + sizeof(void) + _Alignof(y) +
         _Generic(x, default: 0, int: 1) + _Generic("abc", char *: 2, default: 3) +
         __builtin_types_compatible_p(int, long) + __builtin_offsetof(struct A8, x);
}
