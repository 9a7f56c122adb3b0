int g;
void f(int n, char *s) {
  int a, b = 2;
  a = b;
  if (a) g = 1; else g = 2;
  while (n--) ;
  do { continue; } while (0);
  for (;;) ;
  for (int i = 0; i < n; i++) { break; }
  switch (n) {
    case 1: g++;
    case 3 ... 5: break;
    default: return;
  }
  goto out;
out:
  asm volatile ("nop" : : : "d0", "cc");
  asm ("move.l %1,%0" : "=d" (a) : "g" (b));
}
int h(void) { return 5; }
