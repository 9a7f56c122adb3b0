// exit: 0
// A goto back to a label in front of a variable-length array's declaration
// leaves the array's scope: each pass gives its space back, so a long loop
// of this shape runs in constant stack. An array declared before the label
// keeps its space and contents.
void *volatile seen;

int loop(int n, int rounds) {
  int kept[n];
  kept[n - 1] = 77;
  int i = 0;
again:;
  int x[n + i % 7];
  x[0] = i;
  x[n - 1 + i % 7] = i;
  seen = x;
  if (++i < rounds) goto again;
  return kept[n - 1] + x[0] - (rounds - 1);
}

int main(void) {
  char *first, *last;
  if (loop(256, 3) != 77) return 1;
  loop(8, 1);
  first = (char *)seen;
  /* 100000 passes of 1 KiB would need about 100 MB without the release. */
  if (loop(256, 100000) != 77) return 2;
  loop(8, 1);
  last = (char *)seen;
  return first == last ? 0 : 3;
}
