double inf(void) { return __builtin_inf(); }
float neg_inf(void) { return -__builtin_inff(); }
long double huge(void) { return __builtin_huge_vall(); }
double nan_(void) { return __builtin_nan(""); }
float nanf_(void) { return __builtin_nanf(""); }
double scaled(double x) { return x * __builtin_huge_val(); }
double own(void) { double __builtin_inf = 2; return __builtin_inf; }
