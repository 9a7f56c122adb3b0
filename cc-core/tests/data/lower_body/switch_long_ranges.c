int huge(int x) {
  switch (x) { case 0 ... 400000000: return 1; case -5: return 2; case 400000001 ... 2147483647: return 3; }
  return 0;
}
int short_and_long(int x) {
  switch (x) { case 1 ... 64: return 1; case 100 ... 164: return 2; }
  return 0;
}
int whole_type(unsigned char c) {
  switch (c) { case 0 ... 255: return 1; }
  return 0;
}
int narrow_long(signed char c) {
  switch (c) { case -100 ... 100: return 1; case 120: return 2; }
  return 0;
}
int wide_long(long long v) {
  switch (v) {
  case -9223372036854775807LL - 1 ... -1: return 1;
  case 1 ... 3: return 2;
  case 10 ... 9223372036854775807LL: return 3;
  }
  return 0;
}
unsigned long long unsigned_wide(unsigned long long v) {
  switch (v) { case 0x8000000000000000ULL ... 0xFFFFFFFFFFFFFFFEULL: return 1; case 7: return 2; }
  return 0;
}
unsigned wraps(unsigned u) {
  switch (u) { case -100 ... 100: return 1; }
  return 0;
}
