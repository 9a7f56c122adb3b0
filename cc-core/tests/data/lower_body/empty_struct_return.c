struct S {};
struct S f(void) { struct S s; return s; }
struct S g(void) { return f(); }
int h(void) { struct S t = g(); (void)t; return sizeof g(); }
