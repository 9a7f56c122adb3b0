// Tables of function pointers: a sort that takes its comparator (and a
// swap routine) as parameters, a dispatch table of handlers indexed by an
// opcode in a small bytecode loop, a table of structs that pair a name
// with its routine, and pointers chosen by a switch and called later.
// levels: -O1 | -O3 | -O2 -Os
// variants: --abi cdecl | --abi purec
#include "rig_print.h"

#define NOINLINE __attribute__((noinline))

typedef int (*Compare)(const void *, const void *);
typedef void (*Swap)(void *, void *);

static int by_value(const void *a, const void *b) {
  long x = *(const long *)a, y = *(const long *)b;
  return x < y ? -1 : x > y;
}
static int by_value_down(const void *a, const void *b) { return by_value(b, a); }
static int by_low_digit(const void *a, const void *b) {
  long x = *(const long *)a % 10, y = *(const long *)b % 10;
  if (x < 0) x = -x;
  if (y < 0) y = -y;
  return (int)(x - y);
}
static void swap_long(void *a, void *b) {
  long t = *(long *)a;
  *(long *)a = *(long *)b;
  *(long *)b = t;
}

// An insertion sort through the comparator and the swap, both live across
// every call it makes.
NOINLINE void sort(void *base, int n, int size, Compare cmp, Swap swap) {
  char *p = (char *)base;
  int i, j;
  for (i = 1; i < n; i++)
    for (j = i; j > 0 && cmp(p + (j - 1) * size, p + j * size) > 0; j--) swap(p + (j - 1) * size, p + j * size);
}

static unsigned long digest(const long *v, int n) {
  unsigned long h = 5381;
  int i;
  for (i = 0; i < n; i++) h = h * 33 + (unsigned long)v[i];
  return h;
}

// A bytecode machine: each opcode's handler from a table.
struct Machine {
  long stack[16];
  int sp;
  long acc;
};
typedef void (*Op)(struct Machine *, int);
static void op_push(struct Machine *m, int arg) { m->stack[m->sp++] = arg; }
static void op_add(struct Machine *m, int arg) {
  (void)arg;
  m->sp--;
  m->stack[m->sp - 1] += m->stack[m->sp];
}
static void op_mul(struct Machine *m, int arg) {
  (void)arg;
  m->sp--;
  m->stack[m->sp - 1] *= m->stack[m->sp];
}
static void op_neg(struct Machine *m, int arg) {
  (void)arg;
  m->stack[m->sp - 1] = -m->stack[m->sp - 1];
}
static void op_store(struct Machine *m, int arg) { m->acc += m->stack[--m->sp] * arg; }
static const Op ops[] = {op_push, op_add, op_mul, op_neg, op_store};

NOINLINE long execute(const unsigned char *code, int n, const Op *table) {
  struct Machine m;
  int pc;
  m.sp = 0;
  m.acc = 0;
  for (pc = 0; pc + 1 < n; pc += 2) table[code[pc]](&m, code[pc + 1]);
  return m.acc;
}

// Named routines in a table of structs.
struct Entry {
  const char *name;
  long (*fn)(long, long);
};
static long e_sub(long a, long b) { return a - b; }
static long e_xor(long a, long b) { return a ^ b; }
static long e_shift(long a, long b) { return a << (b & 7); }
static const struct Entry entries[] = {{"sub", e_sub}, {"xor", e_xor}, {"shift", e_shift}};

NOINLINE long fold_entries(long seed) {
  unsigned i;
  for (i = 0; i < sizeof entries / sizeof entries[0]; i++) seed = entries[i].fn(seed, (long)i + entries[i].name[0]);
  return seed;
}

// A pointer chosen by a switch, then called after other calls.
NOINLINE long (*choose(int k))(long, long) {
  switch (k) {
    case 0: return e_sub;
    case 1: return e_xor;
    default: return e_shift;
  }
}
NOINLINE long chosen(int k, long a, long b) {
  long (*f)(long, long) = choose(k);
  long (*g)(long, long) = choose(k + 1);
  return f(a, b) + g(b, a) + f(g(a, 1), 2);
}

int main(void) {
  long v[9] = {5, -3, 17, 42, 0, -8, 23, 11, 6};
  static const unsigned char code[] = {0, 3, 0, 4, 1, 0, 0, 5, 2, 0, 4, 2, 0, 7, 3, 0, 4, 1};
  int k;
  sort(v, 9, sizeof v[0], by_value, swap_long);
  show("sort_up", digest(v, 9));
  show("first", (unsigned long)v[0]);
  sort(v, 9, sizeof v[0], by_value_down, swap_long);
  show("sort_down", digest(v, 9));
  sort(v, 9, sizeof v[0], by_low_digit, swap_long);
  show("sort_digit", digest(v, 9));
  show("execute", (unsigned long)execute(code, sizeof code, ops));
  show("fold", (unsigned long)fold_entries(1000));
  for (k = 0; k < 3; k++) show("chosen", (unsigned long)chosen(k, 100 + k, 3));
  return 0;
}
