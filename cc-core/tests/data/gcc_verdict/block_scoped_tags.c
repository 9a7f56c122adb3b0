// tags a block completes are forgotten when the block closes
struct S;
struct R { int a; };
int f(int x) {
  {
    struct S { int a; } s = {x};
    x += s.a;
  }
  struct H1 { struct S s; };
  for (int i = 0; i < (int)sizeof(struct Q { int a; }); i++) {
    struct R { struct R r; };
  }
  struct H2 { struct Q q; };
  struct H3 { struct R r; } h3 = {{x}};
  if (x) {
    struct S { int b; };
    struct H4 { struct S s; } h4 = {{x}};
    x += h4.s.b;
  }
  struct H5 { struct S s; };
  return x + h3.r.a;
}
int g(void) {
  struct H6 { struct Q q; };
  return 0;
}
