// The unit with main: a weak scale() that the other unit's strong one
// replaces at the link, and enter(), which hands cmp to the other unit's
// sort2; cmp enters enter() again while the first call runs. Exit status
// 42 when both hold (the strong scale doubles 21, each entry saw level 11).
static int level;
static int seen[2];
static int n_seen;
void sort2(int *a, int (*cmp)(const void *, const void *));
static int cmp(const void *a, const void *b);
static void enter(int v) {
  int a[2] = {2, 1};
  level = v;
  if (v < 10) sort2(a, cmp);
  seen[n_seen++] = level;
}
static int cmp(const void *a, const void *b) {
  static int once;
  if (!once) {
    once = 1;
    enter(level + 10);
  }
  return *(const int *)a - *(const int *)b;
}
__attribute__((weak)) int scale(int x) { return x; }
int main(void) {
  enter(1);
  if (n_seen != 2 || seen[0] != 11 || seen[1] != 11) return 1;
  return scale(21);
}
