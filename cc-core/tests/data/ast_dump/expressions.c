struct pt { int x, y; };
int a[4], *p, i;
double d;
struct pt v, *pv;
int f(int);
void e(void) {
  a[1] = p[i] + 5;
  d = 1.0 + 2.5f - 1e30 + 0.1;
  v.x = pv->y * -i;
  i = f(1) ? : f(2);
  i = i ? 1 : 2, i += 3;
  i = sizeof i + sizeof(int) + _Alignof(long);
  p = &a[2];
  i = *p++ + ++*p + ~i + !i;
  i = (long)d << 2 >> 1;
  i = 'a' + L'b';
  i = "hi\xff"[0];
  i = __builtin_offsetof(struct pt, y);
  i = __builtin_types_compatible_p(int, long);
  v = (struct pt){ .x = 1, [0] = 2 };
  i = ({ int t = 3; t; });
  i = _Generic(d, int: 1, double: 2, default: 3);
  f();
  i = 1 > 2 && 3 <= 4 || 5 != 6;
}
