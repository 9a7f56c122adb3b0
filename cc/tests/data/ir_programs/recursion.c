/* Recursion and mutual recursion; K&R-style definitions. */
static int is_odd(unsigned n);

static int is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
static int is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

long fib(n)
int n;
{
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int ackermann(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

struct node { int value; struct node *left, *right; };

int depth(const struct node *t) {
  if (!t) return 0;
  int l = depth(t->left), r = depth(t->right);
  return 1 + (l > r ? l : r);
}

int main(void) {
  struct node leaf = {1, 0, 0}, root = {2, &leaf, 0};
  return is_even(10) + (int)fib(10) + ackermann(2, 3) + depth(&root);
}
