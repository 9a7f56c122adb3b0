int dense(int x) {
  switch (x) {
  case 0: return 10;
  case 1: return 11;
  case 2: return 12;
  default: return -1;
  }
}
int sparse_fallthrough(int x) {
  int r = 0;
  switch (x) {
  case 1000: r += 1;
  case -5: r += 2; break;
  case 3: case 1: r = 7;
  }
  return r;
}
int ranges(unsigned char c) {
  switch (c) {
  case 'a' ... 'c': return 1;
  case '0' ... '1': case 'x': return 2;
  }
  return 0;
}
int narrow(signed char c) {
  switch (c) { case 1: return 1; case 300: return 3; }
  return 0;
}
int wide(long long v) {
  switch (v) { case 1: return 1; case 5000000000LL: return 2; default: return 3; }
}
unsigned high(unsigned u) {
  switch (u) { case 0xFFFFFFFFu: return 1; case 2: return 2; }
  return 0;
}
int nested(int a, int b) {
  switch (a) {
  case 1:
    switch (b) { case 1: return 11; default: break; }
    return 10;
  case 2:
    while (b) { if (b == 3) continue; break; }
    return 20;
  }
  return 0;
}
void duff(char *to, const char *from, int count) {
  int n = (count + 7) / 8;
  switch (count % 8) {
  case 0: do { *to++ = *from++;
  case 3:      *to++ = *from++;
  case 2:      *to++ = *from++;
  case 1:      *to++ = *from++;
          } while (--n > 0);
  }
}
int after_jump(int x) {
  switch (x) {
    int y = 5;
  case 1:
    return y;
  case 2: {
    return 2;
    case 3: x = 30;
  }
  L: case 4: x++;
  }
  return x;
}
int empties(int x) {
  switch (x) { }
  switch (x) x++;
  switch (x) default: x--;
  return x;
}
