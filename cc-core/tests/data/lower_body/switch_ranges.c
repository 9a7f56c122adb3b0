int wide(long long v) {
  switch (v) { case 4999999999LL ... 5000000001LL: return 1; case -1 ... 1: return 2; }
  return 0;
}
int narrow(signed char c) {
  switch (c) { case -2 ... 1: return 1; case 126 ... 128: return 2; }
  return 0;
}
int one_value(int x) {
  switch (x) { case 3 ... 3: return 3; case 'a' ... 'a' + 1: return 4; }
  return 0;
}
int empty_range(int x) {
  switch (x) { case 5 ... 1: return 1; case 2: return 2; }
  return 0;
}
int chains(int x) {
  switch (x) {
  case 1: case 3 ... 4: case 9: x = 1; break;
  L: case 10 ... 11: x = 2;
  }
  return x;
}
int inside_loop(int x, int n) {
  switch (x) {
  case 0 ... 1:
    while (n--) {
  case 5 ... 6: x++;
    }
  }
  return x;
}
