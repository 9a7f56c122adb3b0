// options -O2
int keep(int *p);
int twice(int a) { return a * 2; }
int forward(int a) { return twice(a); }
int framed(int n) { int buf[8]; buf[n & 7] = n; return keep(buf); }
