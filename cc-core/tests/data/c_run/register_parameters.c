// exit: 0
// Parameters in named registers: callees whose parameters `__reg` and
// `#pragma regcall` place read what their callers pass there, the unnamed
// parameters come over the stack, and the caller's values live across the
// calls keep theirs although the argument registers are ones a callee keeps.
#pragma regcall(mix(d2, a1, void, d0))
long mix(long a, const char *s, int b, short c) { return a * 100 + s[1] * 10 + b - c; }

int weigh(int __reg("d3") w, int *__reg("a2") p, int n, unsigned char __reg("d5") k) {
  int t = 0;
  for (int i = 0; i < n; ++i) t += p[i] * w;
  return t + k;
}

// An assembly-bodied function reads its arguments straight from the
// registers its prototype names.
int sum3(__reg("d1") int a, __reg("d2") int b, __reg("a0") int *p) = "\tmove.l d1,d0\n\tadd.l d2,d0\n\tadd.l (a0),d0\n";

struct big { int v[3]; };
struct big make(int __reg("d4") x, int y) {
  struct big b = {{x, y, x + y}};
  return b;
}

int main(void) {
  int arr[4] = {1, 2, 3, 4};
  long keep1 = 1234, keep2 = arr[2] * 7, keep3 = arr[3] + 40;
  int bad = 0;
  if (mix(7, "xyz", 50, 3) != 7 * 100 + 'y' * 10 + 50 - 3) bad |= 1;
  if (weigh(3, arr, 4, 200) != 30 + 200) bad |= 2;
  struct big b = make(5, arr[1]);
  if (b.v[0] != 5 || b.v[1] != 2 || b.v[2] != 7) bad |= 4;
  if (weigh((int)mix(1, "ab", 2, 1), arr, 2, 1) != (100 + 'b' * 10 + 1) * 3 + 1) bad |= 8;
  if (sum3(30, arr[2], &arr[3]) != 37) bad |= 32;
  if (keep1 != 1234 || keep2 != 21 || keep3 != 44) bad |= 16;
  return bad;
}
