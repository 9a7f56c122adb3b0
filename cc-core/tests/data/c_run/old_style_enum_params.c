// exit: 0
// Old-style definitions after prototypes whose parameters are enumerations:
// an enumeration agrees with its own promoted type, through a typedef or its
// tag, beside other parameters, and with an int where its values include a
// negative one; the calls pass the values through the prototype.
typedef enum { CODES, LENS, DISTS } codetype;
enum sign { MINUS = -1, ZERO, PLUS };

int table(codetype type, int n);
int pick(enum sign s, codetype t, long k);
int mixed(enum sign s, int n);
int back(int s);

int table(type, n)
codetype type;
int n;
{
  return (int)type + n;
}

int pick(s, t, k)
enum sign s;
codetype t;
long k;
{
  return s == MINUS ? (int)k - (int)t : (int)k + (int)t;
}

int mixed(s, n)
int s;
int n;
{
  return s * n;
}

int back(s)
enum sign s;
{
  return s == MINUS ? 7 : s;
}

int main(void) {
  if (table(LENS, 1) != 2) return 1;
  if (table(DISTS, 40) != 42) return 2;
  if (pick(MINUS, DISTS, 10L) != 8) return 3;
  if (pick(PLUS, LENS, 10L) != 11) return 4;
  if (mixed(MINUS, 5) != -5) return 5;
  if (back(-1) != 7 || back(1) != 1) return 6;
  return 0;
}
