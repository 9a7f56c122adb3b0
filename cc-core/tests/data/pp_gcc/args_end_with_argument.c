#define j(x, y) (x) * (y)
#define k(x) j(x,
#define I(x) [x]
k(5) k(6) 7))
I(k(6) 7 + 9) 8)
I(j) (1, 2)
