typedef __builtin_va_list va_list;
int pick(int m, ...) {
  va_list ap;
  __builtin_va_start(ap, m);
  int r = va_arg(ap, int (*)[m])[2][1];
  __builtin_va_end(ap);
  return r;
}
int (*rows(int m))[];
int fallback(int m) {
  int (*q)[m] = 0;
  return ((int (*)[m])rows(m))[1][1] + (int)sizeof *(q + 0);
}
