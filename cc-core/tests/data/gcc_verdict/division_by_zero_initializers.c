/* An integer division by zero has no value: a static initializer that
   needs one is refused, in a block and at file scope. */
int f(void) {
  static int q = 1 / 0;
  return q;
}
int g = 1 / 0;
static long h = 7 / (2 - 2);
