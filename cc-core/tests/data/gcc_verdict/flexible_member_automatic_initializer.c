// gnu
/* An automatic object has no room for a flexible array member's elements:
   an item for the member is refused, even `{}`. */
struct fam { char n; char d[]; };
int f(void) {
  struct fam none = {1};
  struct fam named = {.n = 3};
  struct fam empty = {2, {}};
  struct fam some = {4, "ab"};
  return none.n + named.n + empty.n + some.n;
}
