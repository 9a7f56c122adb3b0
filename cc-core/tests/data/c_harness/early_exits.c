// Routines the register harness calls with their arguments in d0 and d1:
// each returns early on a guard before its body needs the registers it
// saves, and every path must leave d2-d7, a2-a6 and SP as they were.
// The bodies' calls stay calls: they are what needs the saved registers.
__attribute__((noinline)) int step(int v) { return v * 3 + 1; }
// The guard's value is not needed past the guard.
int off_or_calls(int off, int b) {
  if (off) return -7;
  int x = step(b), y = step(x), z = step(x + y);
  return x * y - z;
}
// The early return hands back the second argument.
int flag_or_second(int flag, int b) {
  if (flag != 0) return b;
  int x = step(b), y = step(x);
  return x ^ y;
}
// Two guards ahead of a loop.
int two_guards(int mode, int seed) {
  if (mode > 5) return 1;
  if (mode < -5) return 2;
  int acc = seed;
  for (int i = 0; i < 3; i++) acc = step(acc) + (acc >> 3);
  return acc;
}
