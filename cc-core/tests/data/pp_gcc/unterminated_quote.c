#define A 1
char c = 'x;
/* the stray quote ends at its line */ int b = A;
const char *s = "open
int t = A;
