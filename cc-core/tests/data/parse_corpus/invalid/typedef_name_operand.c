typedef int T;
int f(int x) { return x + T * 2; }
