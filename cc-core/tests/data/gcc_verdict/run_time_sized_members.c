/* A structure with a member of run-time size is refused at each
   declaration that defines one, whichever declares it: an object, a
   typedef, a tag, a pointer, an array of them inside. A pointer to a
   variable-length array is a member of fixed size; constant bounds that
   only the lowering evaluates stay fixed. */
enum { E = 3 };
int f(int n) {
  struct { int k; char a[n]; int after; } s, t;
  typedef struct { char b[2][n]; } T;
  struct Tagged { int m[n]; };
  struct { struct { char c[n]; } inner; } *p = 0;
  struct { char fixed[sizeof(short)]; char e[E]; int (*rows)[n]; } ok;
  return sizeof ok + (p != 0);
}
