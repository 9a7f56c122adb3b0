// The strong scale() and the sort of two that calls back.
int scale(int x) { return x * 2; }
void sort2(int *a, int (*cmp)(const void *, const void *)) {
  if (cmp(&a[0], &a[1]) > 0) {
    int t = a[0];
    a[0] = a[1];
    a[1] = t;
  }
}
