int g = 7;
int shadows(int x) {
  int g = x + 1;
  {
    int x = g * 2;
    g = x;
  }
  return g + x;
}
int reads_global(void) { return g; }
int reads_param(int g) {
  {
    int g = 3;
    (void)g;
  }
  return g;
}
int after_nested(void) {
  int y = 1;
  {
    extern int g;
    y = g;
  }
  return y + g;
}
