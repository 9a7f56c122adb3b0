// exit: 2
// v = x - 56 wraps for x = -100; v >= 10 must tell nothing about x.
int main(void) {
  volatile signed char vx = -100;
  signed char x = vx;
  signed char v = (signed char)(x - 56);
  int r = 0;
  if (v >= 10) {
    if (x < 0) r = 2;
    else r = 1;
  }
  return r;
}
