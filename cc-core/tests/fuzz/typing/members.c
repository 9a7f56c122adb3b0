/* Reaches members through pointers, arrays, an anonymous union and nested structs, then calls the
   function through pointers to itself. */
typedef struct list { struct list *next; union { int i; char c[4]; }; int bits : 5; } list;
typedef list *plist;
struct outer { struct { int deep; } in; list l[2]; };
int walk(plist p, struct outer *o) {
  int n = 0;
  for (plist q = p; q; q = q->next) n += q->i + q->c[1] + q->bits;
  n += o->in.deep + o->l[1].next->next->i + (*o).l->bits;
  const struct outer co = *o;
  n += co.in.deep;
  volatile int va[3];
  /* `2[va]` equals `va[2]`, since C indexing is commutative. */
  n += va[2] + 2[va];
  int (*fp)(plist, struct outer *) = walk;
  n += fp(p, o) + (*fp)(p, o) + (&walk)(p, o);
  void *vp = &n;
  n += *(int *)vp;
  return n;
}
