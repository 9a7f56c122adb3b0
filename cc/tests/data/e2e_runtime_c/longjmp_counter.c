/* A counter bumped three times by a function without loops that then
   jumps out with longjmp: the counter's memory holds the three bumps when
   the jump lands, although the function never reaches its return. */
#include <setjmp.h>
#include <stdio.h>

static jmp_buf landing;
int counter;

__attribute__((noinline)) static void bump_and_leave(int how) {
  counter++;
  counter++;
  counter++;
  if (how) longjmp(landing, 1);
  counter++;
}

int main(void) {
  if (setjmp(landing) == 0) {
    bump_and_leave(1);
    printf("not reached\n");
  }
  printf("counter %d\n", counter);
  return 0;
}
