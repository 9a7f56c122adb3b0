// exit: 9
// An array split into scalars whose element address is taken and never
// used: the address goes with the array.
int a(void) {
  unsigned short b[5] = {};
  &b[3];
  return 0;
}
int c(int x) {
  unsigned short b[4] = {1, 2};
  &b[3];
  b[1] += x;
  return b[0] + b[1];
}
int main(void) { return a() + c(6); }
