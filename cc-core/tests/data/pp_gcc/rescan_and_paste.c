#define F(x) [x]
#define G F
G(1) G (2) G
#define X a ## b
X
#define f(y) -y##>
f()
#define EMPTY
-EMPTY- +EMPTY++ x EMPTY y
#define P +
P++ -P
#define ID(x) x
ID(a)b ID(-)- ID(+)+
