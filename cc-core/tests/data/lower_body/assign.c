int g;
int compound(int x) { x += 3; x <<= 1; x -= g; return x; }
unsigned char narrow(int v) { unsigned char c = v; c *= 2; return c; }
_Bool truth(int *p) { _Bool b = p; return b; }
int incdec(int *p) { int i = 0; i++; ++i; p++; --*p; return i--; }
double fpinc(double d) { d++; return d; }
int chain(int a) { int b, c; b = c = a; return b + c; }
