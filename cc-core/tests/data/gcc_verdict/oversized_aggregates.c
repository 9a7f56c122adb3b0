/* Members that each fit may add up to more than the largest object. */
struct T { char c[0x40000000]; char d[0x40000000]; } t;
union U { char c[0x7fffffff]; int i; };
struct O { struct { char a[0x40000000]; int b[0x10000000]; } in; } o;
void g(void) { struct { char c[0x40000000]; char d[0x40000000]; } s = {{1}}; }
struct Fits { char c[0x3fffffff]; char d[0x40000000]; } fits;
