int computed(int n, int k) {
  void *out = &&done;
  void *again = &&inner;
  int t = 0;
  {
    int a[n];
  inner:
    a[0] = ++t;
    if (t < k) goto *again;
    goto *out;
  }
done:
  return t;
}
