typedef unsigned long size_t;
void *memcpy(void *, const void *, size_t);
void *memset(void *, int, size_t);
void *memmove(void *, const void *, size_t);
struct S { int a[4]; };
int g;
size_t n;
void copies(struct S *d, struct S *s, char *p) {
  memcpy(d, s, sizeof(struct S));
  memcpy(d, s, 0);
  memcpy(d, s, 33);
  __builtin_memcpy(p, s, 3);
  __builtin_memcpy(p, s, n);
  memset(d, 0, 16);
  memset(d, 1, 16);
  memset(p, 0, 5);
}
void moves(char *p) {
  char a[8], b[8];
  memmove(a, b, 8);
  memmove(a + 1, a, 4);
  memmove(p, p, 0);
}
int folds(int x) {
  if (__builtin_expect(x, 0)) return __builtin_constant_p(3) + __builtin_constant_p(1.5) + __builtin_constant_p("s");
  return __builtin_constant_p(x);
}
void *stack(int k) { return __builtin_alloca(k); }
int stop(int x) { if (x) __builtin_unreachable(); return x; }
int lib(const char *s) { return __builtin_strlen(s); }
