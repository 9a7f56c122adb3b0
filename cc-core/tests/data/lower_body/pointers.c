int deref(int *p) { return *p + p[2]; }
int *step(int *p, int n) { return p + n - 1; }
int *rstep(int *p) { return 2 + p; }
long diff(long *a, long *b) { return a - b; }
int odd(struct s3 { char c[3]; } *a, struct s3 *b) { return a - b; }
char *bytes(void *v) { return (char *)v + 3; }
int local_array(int i) { int a[10]; a[i] = 7; return i[a]; }
int *addr(void) { static int g; return &g; }
