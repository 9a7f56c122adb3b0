// Parameters in named registers mixed with parameters passed on the stack,
// under conventions whose own register parameters the named ones replace:
// the stack parameters are read from the caller's pushes, also when the
// callee is small enough to run without locals, calls or saved registers.
// variants: --abi purec | --abi cdecl
#include "rig_print.h"

#ifdef __kz_cc__
#define REG(r) __reg(r)
#define FAST __fastcall
#else
#define REG(r)
#define FAST
#endif

__attribute__((noinline)) FAST int one_each(int REG("d3") a, int b) { return a * 10 + b; }
__attribute__((noinline)) FAST int stack_first(int b, int REG("d4") a) { return a - b * 3; }
__attribute__((noinline)) int reg_then_two(int REG("d2") a, int b, int c) { return a + b * 100 + c * 10000; }
__attribute__((noinline)) FAST long narrow_stack(short REG("d5") s, char c, long l) {
  return s * 1000L + c * 10L + l;
}
__attribute__((noinline)) FAST int through_ptr(const int *REG("a2") p, int n, int k) {
  int t = 0;
  for (int i = 0; i < n; ++i) t += p[i] * k;
  return t;
}
__attribute__((noinline)) FAST int all_regs(int REG("d3") a, int *REG("a1") p) { return a + *p; }

int main(void) {
  int v[3] = {4, 5, 6};
  show("one_each", one_each(7, 3));
  show("stack_first", stack_first(2, 50));
  show("reg_then_two", reg_then_two(1, 2, 3));
  show("narrow_stack", narrow_stack(-3, 9, 123456));
  show("through_ptr", through_ptr(v, 3, 2));
  show("all_regs", all_regs(40, &v[1]));
  return 0;
}
