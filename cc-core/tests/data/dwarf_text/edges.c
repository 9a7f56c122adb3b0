struct blank_tag { char c; int n; };
union pair { short s; long l; };
enum wide { NEGATIVE = -1, LARGE = 70000 };
int sink(int *p);
long long total;
short gauge;
int homed_fast(int a, char *p) { int x = a; sink(&x); return x + (p != 0); }
__stdargs int short_names(short s, long long v) { return s + (int)v; }
__stdargs int over(int n) { int __attribute__((aligned(16))) x = n; return sink(&x); }
int noframe_leaf(int a) { int y = a; sink(&y); return y; }
