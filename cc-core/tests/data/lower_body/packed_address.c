struct __attribute__((packed)) S { char c; int i; short h; };
struct T { char c; int i; };
struct S gs;
int *global_member(void) { return &gs.i; }
short *through_pointer(struct S *p) { return &p->h; }
char *byte_member(struct S *p) { return &p->c; }
int *aligned_struct(struct T *t) { return &t->i; }
int read_back(struct S *p) { return *&p->i; }
