int *gp;
struct Q { short *w; } gq;
int g;
int f(void);
void push(int x) { *gp++ = x; }
void push_down(int x, int y) { *gp-- = x + y * 2; }
void member(short v) { *gq.w++ = v; }
void constant(void) { *gp++ = 7; }
void call_value(void) { *gp++ = f(); }
void global_value(void) { *gp++ = g; }
void local_pointer(int *p, int x) { *p++ = x; }
void wrong_pointer(short *s) { gp = s; }
void wrong_pointer_stored(short *s) { *gq.w++ = *s; gp = (int *)s; }
