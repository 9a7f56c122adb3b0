static int printf(const char *f) { return f[0]; }
int call_own(void) { return printf("x"); }
int local_memcpy(void) { int memcpy = 3; return memcpy; }
