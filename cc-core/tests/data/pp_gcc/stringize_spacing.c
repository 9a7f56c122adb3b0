#define S(x) #x
#define XS(x) S(x)
#define F() x
#define G x
#define H(a) a
XS(-F()) XS(-G) XS((F())) XS(a F() b) XS(- F()) XS(H(1)H(2)) XS(-H( 1 )-)
