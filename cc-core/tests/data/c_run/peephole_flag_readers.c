// exit: 42
// Code whose branches read the flags of a move, of an update on memory or
// of a store: removing a move or a test, or folding an update into memory,
// must leave every branch reading the same flags.
signed char cells[4] = {100, -3, 0, 7};
int five = 5, sink;
// The sign of a byte after an update in place: the byte wraps to -56, so
// its sign bit is set while the addition overflowed.
int wraps_negative(signed char *p, signed char k) {
  *p += k;
  if (*p < 0) return 1;
  return 0;
}
// A value loaded, another stored, then the first tested.
int test_after_store(int *p, int a, int *q) {
  int v = *p;
  *q = a;
  if (v == 0) return 1;
  return v;
}
// A counter that ends the loop at zero and is returned.
int count_down(int n, int *p) {
  while (n != 0) {
    *p++ = 0;
    n--;
  }
  return n;
}
// A copy that runs until a zero word, with the loop count unused.
int copy_until_zero(int *dst, const int *src) {
  int n = 0;
  while ((*dst++ = *src++) != 0) n++;
  return n;
}
int main(void) {
  int zeros[3];
  int src[4] = {3, 2, 0, 9}, dst[4] = {0, 0, 0, 0};
  if (wraps_negative(&cells[0], 100) != 1 || cells[0] != -56) return 1;
  if (wraps_negative(&cells[1], 2) != 1) return 2;
  if (wraps_negative(&cells[3], 1) != 0) return 3;
  if (test_after_store(&five, 0, &sink) != 5 || sink != 0) return 4;
  if (count_down(3, zeros) != 0 || zeros[2] != 0) return 5;
  if (copy_until_zero(dst, src) != 2 || dst[2] != 0 || dst[3] != 0) return 6;
  return 42;
}
