#define j(x, y) (x) * (y)
#define k(x) j(x,
#define m k(3) 4)
k(1) 2) m;
k(5)
6);
