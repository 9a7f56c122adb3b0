struct S1 { char c; };
struct S2 { short s; };
struct S3 { char a, b, c; };
struct S8 { int a, b; };
union U6 { char c[6]; short s; };
struct S1 get1(void);
struct S3 get3(void);
struct S8 get8(void);
void take(struct S1, struct S2, struct S3, struct S8, union U6);
__attribute__((stdargs)) struct S8 stack8(struct S8, int);
int vtake(int, ...);

struct S8 ret8(struct S8 a) { return a; }
struct S3 ret3(struct S3 a) { return a; }
struct S2 ret2(void) { struct S2 s = {7}; return s; }
int callers(struct S1 a, struct S2 b, struct S3 c, struct S8 d, union U6 u) {
  take(a, b, c, d, u);
  struct S1 x = get1();
  struct S3 y = get3();
  struct S8 z = get8();
  z = stack8(get8(), 1);
  vtake(1, d, c);
  return x.c + y.b + z.b + get8().a;
}
int pointer_call(struct S8 (*fp)(struct S8), struct S8 v) { return fp(v).b; }
