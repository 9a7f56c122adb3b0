double _Complex z, w;
float _Complex zf;
double _Complex mul(double _Complex a, double _Complex b) { return a * b; }
double _Complex divide(double _Complex a, double _Complex b) { return a / b; }
int equal(void) { return z == w; }
int unequal(void) { return z != w; }
void add_real(void) { z = z + 1; w = zf + 2.0; }
void unary(void) { z = -w; }
int truth(void) { if (z) return 1; return !w; }
double real_part(void) { double d = z; _Bool b = z; return d + b; }
void compound(void) { z += w; z *= 2; }
double _Complex imaginary(void) { return 1.0 + 2.0i; }
void casts(void) { zf = (float _Complex)z; double d = (double)z; (void)d; }
int errors(void) { z % w; return z < w; }
