// gnu: statement expressions and asm operands are walked too
struct U;
int g(int);
int f(int x) {
  int y = g(({
    int k = 1;
    k + (int)sizeof(struct { struct U u; });
  }));
  __asm__("" : "=r"(y) : "r"(sizeof(struct { struct U v; })));
  for (int i = 0; i < x; i++) {
    typedef int T;
    T t = i;
    y += t;
  }
  typedef char T;
  return y + (int)sizeof(T);
}
