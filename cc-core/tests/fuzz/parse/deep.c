/* Nests parentheses, unary minuses and conditionals to drive expression parsing deep. */
int x;
int f(void) { return ((((((((((x)))))))))) + - - - - - x + x[0][0] + (x ? x ? x : x : x); }
