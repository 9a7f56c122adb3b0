/* Block-scope statics: counters, tables, addresses of locals' statics,
   the same name in two functions and in nested blocks. */
int counter(void) {
  static int n;
  return ++n;
}

int other_counter(void) {
  static int n = 100;
  {
    static int n = 5;
    n += 2;
  }
  return n--;
}

const char *name_of(int i) {
  static const char *const names[] = {"zero", "one", "two"};
  static char fallback[] = "many";
  return i >= 0 && i < 3 ? names[i] : fallback;
}

int *cell(void) {
  static int storage[4] = {1, 2, 3, 4};
  return &storage[2];
}

int main(void) {
  counter();
  *cell() += counter();
  return counter() + other_counter() + name_of(5)[0] + *cell();
}
