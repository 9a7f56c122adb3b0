/* A type name in an expression can define a structure as a declaration
   can, and one with a member of run-time size is refused there too:
   in sizeof, a cast, a compound literal. A variable-length array type
   outside a structure, and a structure holding a pointer to one, are
   fine. */
int g(int n, void *q) {
  int r = sizeof(struct { int a[n]; int b; });
  r += ((struct { int x; short y[n][2]; } *)q)->x;
  r += (struct { char z[n]; }){0}.z[0];
  r += sizeof(int[n]) + (int)sizeof(struct { int (*w)[n]; });
  return r + ((int (*)[n])q)[0][0];
}
int h(int n) { return (int)sizeof(int[n]) + (int)sizeof(struct { int (*w)[n]; }); }
