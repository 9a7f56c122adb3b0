// The strong scale(), twice(), verbosity() and command table, and the sort
// of two that calls back.
int scale(int x) { return x * 2; }
int twice(int x) {
  __asm__ volatile("moveq #-1,%%d1\n\tsuba.l %%a0,%%a0\n\tsuba.l %%a1,%%a1" ::: "d1", "a0", "a1");
  return x * 2;
}
int verbosity(void) { return 2; }
struct cmd {
  const char *name;
  int (*run)(int);
};
static int cmd_a_strong(int x) { return x * 10; }
const struct cmd cmds[] = {{"a", cmd_a_strong}, {0, 0}};
void sort2(int *a, int (*cmp)(const void *, const void *)) {
  if (cmp(&a[0], &a[1]) > 0) {
    int t = a[0];
    a[0] = a[1];
    a[1] = t;
  }
}
