int f(int, int);
int few(void) { return f(1); }
int stray(void) { break; return y; }
int bad(int x) { return x.y + *x; }
int nolabel(void) { goto nowhere; }
int later(int x) { switch (x) { case 1: return 2; } return 0; }
