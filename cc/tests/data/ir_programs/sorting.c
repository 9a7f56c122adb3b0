/* A small program: quicksort and binary search over a struct array, with
   a callback through stdlib's qsort prototype. */
#include <stdlib.h>

struct item { int key; const char *label; };

static int by_key(const void *a, const void *b) {
  const struct item *x = a, *y = b;
  return (x->key > y->key) - (x->key < y->key);
}

static void quicksort(int *v, int lo, int hi) {
  if (lo >= hi) return;
  int pivot = v[(lo + hi) / 2], i = lo, j = hi;
  while (i <= j) {
    while (v[i] < pivot) ++i;
    while (v[j] > pivot) --j;
    if (i <= j) {
      int t = v[i];
      v[i++] = v[j];
      v[j--] = t;
    }
  }
  quicksort(v, lo, j);
  quicksort(v, i, hi);
}

static const struct item *find(const struct item *items, int n, int key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (items[mid].key == key) return &items[mid];
    if (items[mid].key < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return NULL;
}

int main(void) {
  struct item items[] = {{5, "e"}, {1, "a"}, {3, "c"}, {4, "d"}, {2, "b"}};
  int v[] = {9, 3, 7, 1, 8, 2};
  qsort(items, 5, sizeof items[0], by_key);
  quicksort(v, 0, 5);
  const struct item *hit = find(items, 5, 4);
  return (hit ? hit->label[0] : 0) + v[0] + v[5];
}
