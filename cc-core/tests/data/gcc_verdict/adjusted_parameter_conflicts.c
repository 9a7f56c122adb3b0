/* After adjustment these still differ. */
void f(char b[]);
void f(int *b) {}
void g(char);
void g(x) char x; {}
