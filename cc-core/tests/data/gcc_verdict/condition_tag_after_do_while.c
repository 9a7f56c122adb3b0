/* A do-while's condition comes after its body, and what it defines is gone
   after the statement. */
int f(int k) {
  do k++; while (k < (int)sizeof(struct D { int x; }));
  struct D d = {k};
  return d.x;
}
