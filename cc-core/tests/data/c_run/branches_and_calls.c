// exit: 99
// A conditional branch whose taken arm the block layout moves after the
// other: the fall-through must follow the emitted order.
struct P { int x, y; };
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int sw(int k) {
  switch (k) {
    case 0: return 5;
    case 1: return 7;
    case 2: return 9;
    case 3: return 11;
    case 7: return 1;
    default: return 0;
  }
}
unsigned quot_rem(unsigned a, unsigned b) { return a / b + a % b; }
int main(void) {
  struct P p = {3, 4};
  int r = fib(10) + sw(3) + sw(7) + (int)quot_rem(1000, 7) + p.x * p.y;
  return r & 127;
}
