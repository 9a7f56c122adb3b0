/* Function pointers: tables, callbacks, returning function pointers,
   qsort-style comparison. */
typedef int (*binop)(int, int);

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

static const binop ops[] = {add, sub, mul};

binop choose(char c) {
  switch (c) {
    case '+': return add;
    case '-': return sub;
    default: return mul;
  }
}

static void sort(int *a, int n, int (*less)(int, int)) {
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && less(a[j], a[j - 1]); --j) {
      int t = a[j];
      a[j] = a[j - 1];
      a[j - 1] = t;
    }
}

static int lt(int a, int b) { return a < b; }

int apply_all(int x) {
  int r = 0;
  for (unsigned i = 0; i < sizeof ops / sizeof ops[0]; ++i) r += ops[i](x, 2);
  return r + choose('-')(x, 1) + (*choose('*'))(x, x);
}

int main(void) {
  int a[5] = {5, 3, 4, 1, 2};
  sort(a, 5, lt);
  return apply_all(a[0]) + a[4];
}
