// exit: 0
// Addresses of string literal elements are address constants: a string
// literal is an array of static storage, so `&"ab"[1]` may initialise an
// object of static storage duration.
void *table[] = {(void *)&("X"[0]), &"abc"[2], &*"de"};
const char *second = &"hello"[1];
static const char *const ends[2] = {&"xyz"[2], "pq" + 1};

int main(void) {
  if (((char *)table[0])[0] != 'X') return 1;
  if (*(char *)table[1] != 'c' || ((char *)table[1])[1] != 0) return 2;
  if (*(char *)table[2] != 'd') return 3;
  if (second[0] != 'e' || second[3] != 'o') return 4;
  if (*ends[0] != 'z' || *ends[1] != 'q') return 5;
  return 0;
}
