/* goto: forward and backward jumps, clean-up chains, labels as values. */
int search(const int *a, int n, int key) {
  int i = 0;
again:
  if (i >= n) goto missing;
  if (a[i] == key) goto found;
  ++i;
  goto again;
found:
  return i;
missing:
  return -1;
}

int cleanup(int fail_at) {
  int state = 0;
  if (fail_at == 0) goto out0;
  state |= 1;
  if (fail_at == 1) goto out1;
  state |= 2;
  if (fail_at == 2) goto out2;
  state |= 4;
out2:
  state ^= 2;
out1:
  state ^= 1;
out0:
  return state;
}

int dispatch(int op) {
  static void *table[] = {&&add, &&sub, &&done};
  int acc = 10;
  goto *table[op % 3];
add:
  acc += 5;
  goto done;
sub:
  acc -= 5;
done:
  return acc;
}

int main(void) {
  int a[] = {4, 8, 15, 16, 23, 42};
  return search(a, 6, 23) + cleanup(2) + dispatch(1);
}
