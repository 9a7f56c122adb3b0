/* A tag defined in a condition is known in the whole if statement, both
   branches included, and gone after it: the outer tag is back. */
struct U { char c; };
int f(int k) {
  if (sizeof(struct U { int x[2]; }) == 8) {
    struct U u = {{k, 1}};
    k = u.x[1];
  } else {
    struct U u = {{0, k}};
    k = u.x[0];
  }
  struct U after = {'a'};
  return k + after.x[0];
}
