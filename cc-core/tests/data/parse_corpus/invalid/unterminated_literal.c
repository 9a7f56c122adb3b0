int a = 1;
char c = 'x;
/* the stray quote ends at its line; this comment still goes */ int b = 2;
