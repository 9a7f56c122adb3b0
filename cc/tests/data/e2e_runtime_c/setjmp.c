/* setjmp and longjmp: the value passed (0 arrives as 1), locals kept in
   volatile objects, a jump out of a deep recursion, and two buffers used in
   turn. */
#include <setjmp.h>
#include <stdio.h>

static jmp_buf outer, inner;
static int depth_reached;

static void dive(int depth) {
  volatile char pad[32];
  pad[depth % 32] = (char)depth;
  if (depth == 200) {
    depth_reached = depth + pad[depth % 32] - depth;
    longjmp(outer, depth);
  }
  dive(depth + 1);
}

static void raise_value(jmp_buf env, int v) { longjmp(env, v); }

int main(void) {
  volatile int count = 0;
  volatile long total = 0;
  int r;

  r = setjmp(outer);
  if (r == 0) dive(0);
  printf("from depth %d reached %d\n", r, depth_reached);

  r = setjmp(inner);
  ++count;
  total += r;
  if (count < 4) raise_value(inner, count == 2 ? 0 : count * 1000);
  printf("count %d total %ld last %d\n", count, total, r);

  if ((r = setjmp(outer)) == 0) {
    if ((r = setjmp(inner)) == 0) longjmp(inner, 7);
    printf("inner %d\n", r);
    longjmp(outer, -3);
  }
  printf("outer %d\n", r);
  return r + 3;
}
