// exit: 15
// One test of a loaded word decides two branches, and the word is
// rewritten between them: the second branch must test the value saved by
// the first, not the word in memory again (a bit test and a comparison).
unsigned long f[2];
int bit(void) {
  int negative = (f[0] & 0x80000000UL) != 0UL;
  int q = 0;
  if (negative) {
    q = 1;
    f[0] = ~f[0] & 0xFFFFFFFFUL;
  }
  f[1] = f[0] + 1;
  if (negative) q += 2;
  return q;
}
int compare(void) {
  int other = f[1] != 5UL;
  int q = 0;
  if (other) {
    q = 4;
    f[1] = 5;
  }
  if (other) q += 8;
  return q;
}
int main(void) {
  f[0] = 0x80000000UL;
  return bit() + compare();
}
