// A recursion through a function that calls setjmp: the frame that called
// it keeps its own n, so the value printed after longjmp is that frame's.
#include <setjmp.h>
#include <stdio.h>

static jmp_buf jb;

static int depth(int n, int first) {
  if (first && setjmp(jb)) {
    printf("%d\n", n);
    return n;
  }
  if (n < 5) return depth(n + 1, 0);
  longjmp(jb, 1);
}

int main(void) { return depth(0, 1) + 40; }
