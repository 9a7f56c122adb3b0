/* An operand pointer under + twice or a right-hand pointer of - is refused; a pointer difference is not. */
long d(int *p, int *q) { return p - q; }
int *s(int *p, int *q) { return p + q; }
