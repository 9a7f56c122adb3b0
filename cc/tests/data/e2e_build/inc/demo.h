#ifndef DEMO_H
#define DEMO_H
#define SCALE 3
#ifndef __ASSEMBLER__
long report(const char *what, long value);
int table_sum(void);
long vec_sum(const long *v, int n);
int tick(int x);
int extra_value(void);
const char *greeting(void);
#endif
#endif
