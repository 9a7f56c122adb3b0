/* A function designator is no operand of a bitwise operator. */
int printf(const char *, ...);
int f(void) { return printf | (1); }
