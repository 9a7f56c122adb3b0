int dup(int x) {
  switch (x) { case 2: case 2: case -1: case -1: case -1: return 1; }
  return 0;
}
int stray(int x) {
  case 1: x++;
  default: x--;
  return x;
}
int twice(int x) {
  switch (x) { default: return 1; default: return 2; }
}
int notconst(int x, int y) {
  switch (x) { case y: return 1; }
  return 0;
}
