int n = 3;
int d[n];
extern int e[n + 1];
typedef int T[n];
int (*p)[n];
