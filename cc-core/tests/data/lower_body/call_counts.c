int two(int, int);
int many(int a) { return two(a, a, 1); }
int few(int a) { return two(a); }
int sum(int n, ...);
int more(int a) { return sum(a, a, a) + sum(); }
int (*fp)(int);
int through(int a) { return fp(a, a) + fp(); }
int early(int a) { return later(a, a); }
int later(int);
int late(int a) { return later(a, a, a); }
int shadow(int a) { int (*two)(int) = fp; return two(a, a); }
void side(int a) { two(a); two(a, a, a); }
int deref(int a) { return (*fp)(a, a); }
