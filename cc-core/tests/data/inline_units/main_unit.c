// The unit with main: weak scale() and twice() that the other unit's strong
// ones replace at the link, and enter(), which hands cmp to the other unit's
// sort2; cmp enters enter() again while the first call runs. A weak
// verbosity() returning a constant and a weak constant table of commands
// are replaced by the other unit's too: neither this unit's constant nor
// its table's handler may be taken for them. Exit status 42 when all hold
// (the strong scale doubles 21, each entry saw level 11, a value held
// across the call to twice survives the strong body).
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
__attribute__((weak)) int verbosity(void) { return 0; }
struct cmd {
  const char *name;
  int (*run)(int);
};
static int cmd_a(int x) { return x + 1; }
__attribute__((weak)) const struct cmd cmds[] = {{"a", cmd_a}, {0, 0}};
static int run_cmd(const char *name, int x) {
  for (int i = 0; cmds[i].name; i++)
    if (cmds[i].name[0] == name[0]) return cmds[i].run(x);
  return -1;
}
// The weak twice() writes d0 alone; the other unit's strong one writes the
// other scratch registers as well, so h must not wait in one of them across
// the call.
int held = 5;
__attribute__((weak)) int twice(int x) { return x + x; }
__attribute__((noinline)) static int across(void) {
  int h = held;
  int t = twice(h + 1);
  return h * 3 + t;
}
int main(void) {
  if (across() != 27) return 4;
  enter(1);
  if (n_seen != 2 || seen[0] != 11 || seen[1] != 11) return 1;
  if (verbosity() != 2) return 2;
  if (run_cmd("a", 5) != 50) return 3;
  return scale(21);
}
