const int outer = 1;
extern const int later;
typedef const int CI;
typedef CI CI2;
int g(void) {
  static const int s = 2;
  CI2 twice = 3;
  outer++;
  {
    int outer = 4;
    outer = 5;
    {
      const long outer = 6;
      --outer;
    }
    ++outer;
  }
  s++;
  twice += 1;
  later = 7;
  {
    int s = 8;
    s = 9;
    twice = s;
  }
  return outer + s + twice;
}
