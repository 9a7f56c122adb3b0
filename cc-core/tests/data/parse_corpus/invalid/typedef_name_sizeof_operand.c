typedef int T;
unsigned long f(void) { return sizeof T; }
