#define j(x, y) (x) * (y)
#define k(x) j(x,
#define m k(3)
#define n(x) k(x)
m 4)
n(5) 6)
#define f(a) a*g
#define g(a) f(a)
f(2)(9)
#define h(x) x
h(h)(1) h(h(h))(2)
#define LP (
h LP 3)
