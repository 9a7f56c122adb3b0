int *f(void);
int g(void);
int *pick(int);
int a[4];
void calls(void) { *f() = g(); }
void subscript(int i) { a[g()] = g() + i; }
void nested(void) { *pick(1) = *pick(2) = g(); }
void chained_calls(int **pp) { *pp[g()] = *f(); }
