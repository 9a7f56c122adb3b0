#define S(x) #x
#define XS(x) S(x)
#define p bad
#define e1 bad
XS(0\u00c0.p) XS(1.e+x\u00c1) XS(0x1p-3) XS(1\U000000C0e1)
