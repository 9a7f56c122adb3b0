int plain;
const int outer = 1;
int *const fixed = 0;
const int *loose;
int g(void) {
  extern const int outer;
  extern int plain;
  outer = 5;
  plain = 6;
  {
    extern const int outer;
    outer++;
    {
      int outer = 7;
      outer = 8;
    }
    --outer;
  }
  {
    extern int *const fixed;
    extern const int *loose;
    fixed = 0;
    loose = 0;
  }
  return outer + plain;
}
