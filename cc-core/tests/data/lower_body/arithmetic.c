int add(int a, int b) { return a + b * 2; }
unsigned udiv(unsigned a, unsigned b) { return a / b % 7u; }
long mix(char c, short s, long l) { return c - s + l; }
int shifts(int x, unsigned char n) { return (x << n) >> 1; }
double fl(float f, int i) { return f * i + 1.5; }
int unary(int x) { return -x + ~x + !x + +x; }
int cmp(int a, unsigned b) { return (a < 3) + (b >= 2u) + (a == 0); }
