// exit: 3
// An unsigned counter that wraps inside a counted loop has no lower bound.
int main(void) {
  unsigned u = 4294967290u;
  int r = 0;
  for (int n = 0; n < 3; n++) {
    r = r * 2 + (u < 100);
    u += 10;
  }
  return r;
}
