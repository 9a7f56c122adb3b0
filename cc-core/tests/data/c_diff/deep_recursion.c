// Deep recursion: a mutual pair thousands of calls deep, Ackermann's
// function, a tree built and summed recursively, recursion that goes
// through a function pointer handed down each level, and a recursive
// descent parser over an expression text.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

NOINLINE int is_odd(unsigned n);
NOINLINE int is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
NOINLINE int is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

NOINLINE unsigned long ackermann(unsigned long m, unsigned long n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

// A local array in every frame, so the depth costs real stack.
NOINLINE unsigned long deep_frames(int depth, unsigned long seed) {
  unsigned long local[6];
  int i;
  for (i = 0; i < 6; i++) local[i] = seed * (unsigned long)(i + 3) + (unsigned long)depth;
  if (depth == 0) return local[5];
  return deep_frames(depth - 1, local[depth % 6] ^ (seed >> 3)) + local[0];
}

struct Node {
  struct Node *left, *right;
  long value;
};
static struct Node pool[600];
static int used;

NOINLINE struct Node *build(int depth, long value) {
  struct Node *n;
  if (depth == 0 || used >= 600) return 0;
  n = &pool[used++];
  n->value = value;
  n->left = build(depth - 1, value * 2 + 1);
  n->right = build(depth - 1, value * 3 - 1);
  return n;
}
NOINLINE long tree_sum(const struct Node *n, int level) {
  if (!n) return 0;
  return n->value * level + tree_sum(n->left, level + 1) - tree_sum(n->right, level + 1);
}
// A degenerate tree: a list 500 nodes deep.
NOINLINE long chain_sum(const struct Node *n) { return n ? n->value + chain_sum(n->left) : 0; }

// The step to take at each level comes in as a pointer.
typedef long (*Step)(long, int);
static long step_add(long a, int d) { return a + d; }
static long step_mix(long a, int d) { return a * 3 - d; }
NOINLINE long walk(Step s, Step t, int depth, long acc) {
  if (depth == 0) return acc;
  return walk(t, s, depth - 1, s(acc, depth) % 1000003);
}

// expr = term { ("+" | "-") term }; term = factor { "*" factor };
// factor = digit | "(" expr ")" | "-" factor
static const char *cursor;
NOINLINE long expr(void);
NOINLINE long factor(void) {
  char c = *cursor++;
  if (c == '(') {
    long v = expr();
    cursor++;
    return v;
  }
  if (c == '-') return -factor();
  return c - '0';
}
NOINLINE long term(void) {
  long v = factor();
  while (*cursor == '*') {
    cursor++;
    v *= factor();
  }
  return v;
}
NOINLINE long expr(void) {
  long v = term();
  while (*cursor == '+' || *cursor == '-') {
    char op = *cursor++;
    long w = term();
    v = op == '+' ? v + w : v - w;
  }
  return v;
}

static char nested[820];

int main(void) {
  int i;
  show("even_3001", (unsigned long)is_even(3001));
  show("odd_4000", (unsigned long)is_odd(4000));
  show("ackermann", ackermann(2, 9));
  show("ackermann_3", ackermann(3, 4));
  show("deep_frames", deep_frames(2000, 12345));
  used = 0;
  show("tree", (unsigned long)tree_sum(build(8, 1), 1));
  for (i = 0; i < 500 && used < 600; i++) {
    pool[used].value = i * 7 - 3;
    pool[used].left = i ? &pool[used - 1] : 0;
    pool[used].right = 0;
    used++;
  }
  show("chain", (unsigned long)chain_sum(&pool[used - 1]));
  show("walk", (unsigned long)walk(step_add, step_mix, 1500, 1));
  cursor = "2*(3+4*(5-6))-(-7*8+9)*2";
  show("expr", (unsigned long)expr());
  // Two hundred nested parentheses: (((1+0)-1)+2)...
  for (i = 0; i < 200; i++) nested[i] = '(';
  nested[200] = '1';
  for (i = 0; i < 200; i++) {
    nested[201 + 3 * i] = i & 1 ? '-' : '+';
    nested[202 + 3 * i] = (char)('0' + i % 10);
    nested[203 + 3 * i] = ')';
  }
  nested[801] = 0;
  cursor = nested;
  show("nested", (unsigned long)expr());
  return 0;
}
