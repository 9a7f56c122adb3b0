// exit: 51
// What dead-code removal must keep: a file-local function reached only as
// an alias's target, one reached only from top-level assembly, a call whose
// loop may not end left to decide whether the program ends, and a call of a
// function that may trap that must not run when its loop does not.
static int impl(int x) { return x + 1; }
int api(int x) __attribute__((alias("impl")));

int hello_calls;
static void __attribute__((used)) hello(void) { hello_calls += 7; }
__asm__(".text\n.globl _call_hello\n_call_hello:\n\tjmp _hello\n");
void call_hello(void);

static int q(int a, int b) { return a / b; }
volatile int zero;

int dead(int a, int b) {
  int unused = a * b + 7;
  (void)unused;
  return a + 1;
}

int main(void) {
  int s = 0, n = zero, y = zero;
  for (int k = 0; k < n; k++) s += q(5, y);
  call_hello();
  return api(1) + hello_calls + s + dead(6, 7) * 6;
}
