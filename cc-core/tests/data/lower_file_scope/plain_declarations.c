int counter;
int bump(int step) { struct Local { int n; } l; l.n = step; return counter += l.n; }
struct Local outside;
int *where(void) { return &counter; }
int *const fixed = &counter;
void reset(void) { fixed = 0; }
volatile int *const *twice_held;
double scale(double x, float y) { return x * y; }
int later(int);
int later(int k) { return k; }
int later(int k) { return k + 1; }
int defined_twice = 1;
int defined_twice = 2;
int sized[] = {1, 2, 3};
unsigned long size_of_sized = sizeof sized;
long width(void);
int width(void);
