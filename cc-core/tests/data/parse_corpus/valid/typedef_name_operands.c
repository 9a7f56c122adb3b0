/* Each place a typedef name may stand inside an expression. */
typedef int T;
struct S { int a; int T; };
int cast(double d) { return (T)d + (T)(d * 2); }
int literal(void) { return (T){3} + ((T[]){1, 2})[1]; }
unsigned long size(void) { return sizeof(T) + sizeof(T[4]) + sizeof (T){0}; }
unsigned long align(void) { return _Alignof(T); }
int generic(long x) { return _Generic(x, T: 1, long: 2, default: 3); }
int member(struct S *p) { return p->T + (*p).T; }
int hidden(int x) {
  int T = x;
  { T = T * 2; }
  return T + 1;
}
int hidden_param(int T) { return T * 2; }
int restored(void) {
  { int T = 1; (void)T; }
  T y = 4;
  return y;
}
