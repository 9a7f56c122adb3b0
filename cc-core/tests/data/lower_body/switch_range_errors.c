int overlap(int x) {
  switch (x) {
  case 1 ... 4: return 1;
  case 3 ... 6: return 2;
  case 6: case 0 ... 1: return 3;
  }
  return 0;
}
unsigned wrapped(unsigned u) {
  switch (u) { case 0xFFFFFFFFu: return 1; case -1 ... 0: return 2; }
  return 0;
}
int stray(int x) {
  case 1 ... 2: x++;
  return x;
}
