struct P { int x, y; };
struct M { char c; short s; char d; };
struct __attribute__((packed)) Q { char a; short b; int c; };
struct B { int a : 3; int b : 5; };
union U { char c; int i; };
struct N { int a, b, c; };
int f(void);
void use(void *);

void arrays(void) { int a[4] = {1, 2}; int r[] = {[0 ... 3] = 7}; use(a); use(r); }
void mixed(void) { struct M m = {1}; struct Q q = {1, 2, 3}; use(&m); use(&q); }
void strings(void) {
  char s[] = "hi"; char t[5] = "hi"; char u[2] = "hey"; char w[] = {"a"};
  use(s); use(t); use(u); use(w);
}
void volatile_strings(void) { volatile char v[] = "a"; volatile char w[] = {"a"}; use((void *)v); use((void *)w); }
void scalars(void *q) { int x = 3.9; int *p = (char *)q; int y = {5}; use(&x); use(p); use(&y); }
void copies(struct P b) { struct P a = b; struct P arr[2] = {b, 5, 6}; use(&a); use(arr); }
void ranges(void) { int a[10] = {[2 ... 5] = f()}; use(a); }
void bits(void) { struct B s = {1, 2}; use(&s); }
void unions(void) { union U u = {5}; union U v = {.i = 7}; use(&u); use(&v); }
void designated(void) { struct N s = {.b = 1, 2}; int m[2][3] = {{1}, [1] = {4, 5}}; use(&s); use(m); }
void nested(void) { struct { struct P p; int z; } n = {{1, 2}, 3}; int g[2][2] = {1, 2, 3}; use(&n); use(g); }
struct T;
void tag_in_elements(void) { struct T *a[3] = {0, &(struct T { int x; }){1}, 0}; struct P c[3] = {(struct P){4, 5}, {6}, [2].y = 7}; use(a); use(c); }
typedef unsigned char u8;
typedef struct P PT;
void typedef_elements(void) { u8 a[3] = {1, 2}; PT p[1] = {{3, 4}}; use(a); use(p); }
