/* Member and element addresses reached through a constant address. */
struct P { int x, y; } a[2];
int *p = &(a + 1)->y;
int *q = &a[1].y;
int *r = &(*(a + 1)).x;
char *s = (char *)&(a + 1)->y + 1;
int *t = &(a + 1)[0].y;
int *u = &(1 + a)->x;
short *v = &((short *)a)[3];
