int taken(int i) {
  static void *t[] = {&&a, &&b};
  void *p = ({ int k = 1; inner: (void)k; &&a; });
  goto *t[i];
a:
  return 1;
b:
  return 2;
c:
  goto *p;
}
int all_labels(void *p) {
  goto *p;
x:
  return 3;
y:
  return 4;
}
int no_labels(void *p) {
  goto *p;
}
int in_initializer(void) {
  int v = ({ L: 5; });
  int *w = &v;
  if (*w == 6) goto L;
  return v + ({ M: 1; });
}
int address_in_condition(void *p) {
  if (p == &&late) goto *p;
  return 0;
early:
  return 1;
late:
  return 2;
}
