struct node { int key; struct node *next; unsigned char tag; };
union cell { int i; float f; };
enum mode { OFF, ON = 5 };
struct node head;
long long wide = 5;
static short count;
int keep(int *p);
int add(int a, int b) { return a + b; }
__stdargs long long scale(short k, long long v) { return k * v; }
int walk(struct node *n, union cell *c, enum mode m) { int local = m; count++; keep(&local); return n->key + c->i + local; }
int ticks(void) { static int n; return ++n; }
__stdargs int over(int n) { int __attribute__((aligned(16))) x = n; return keep(&x); }
