int counter(void) {
  static int n = 1;
  {
    static int n = 10;
    n++;
  }
  return ++n;
}
int twin(void) {
  static int n;
  return n += 2;
}
int sized(int i) {
  static const char s[] = "abc";
  return s[i] + (int)sizeof s;
}
int late(int k) {
  if (k) goto there;
  return 0;
  {
  there:;
    static int hits = 5;
    return ++hits;
  }
}
