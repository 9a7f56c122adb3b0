int after_return(int x) {
  return 0;
  static int s = 3;
  int a;
L:
  a = s + x;
  return a;
}
int dead_label(int x) {
  if (x) goto L;
  return 1;
  x = 5;
  while (x) { L: x--; }
  return x;
}
int computed(int i) {
  static void *tab[] = { &&one, &&two };
  void *p = &&two;
  if (i) p = tab[i & 1];
  goto *p;
one:
  return 1;
two:
  return 2;
}
void returns_void(void);
void call_in_return(void) { return returns_void(); }
