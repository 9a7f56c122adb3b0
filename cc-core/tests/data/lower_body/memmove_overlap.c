typedef unsigned long size_t;
void *memmove(void *, const void *, size_t);
void into_fresh(char *p) { char a[8]; memmove(a, p, 8); }
void from_fresh(char *p) { char b[8]; memmove(p, b, 8); }
void alias_of_dst(void) { char a[8]; char *q = a; memmove(a, q, 8); }
void alias_of_src(char *p) { char b[8]; p = b; memmove(p, b, 8); }
