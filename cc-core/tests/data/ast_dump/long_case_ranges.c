int f(int x, long long v, unsigned long long u) {
  switch (x) {
    case 0 ... 262144: return 1;
    case 262145 ... 2147483647: return 2;
    case -5 ... -3: return 3;
  }
  switch (v) {
    case -9223372036854775807LL - 1 ... -1: return 4;
    case 10 ... 9223372036854775807LL: return 5;
  }
  switch (u) {
    case 0x8000000000000000ULL ... 0xFFFFFFFFFFFFFFFEULL: return 6;
  }
  return 0;
}
