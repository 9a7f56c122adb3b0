/* An old-style definition agrees with a prototype whose parameter is an
   enumeration: through a typedef or its tag, beside other parameters, and
   with the integer type the enumeration is compatible with. */
typedef enum { CODES, LENS, DISTS } codetype;
enum sign { MINUS = -1, ZERO, PLUS };
int table(codetype type, int n);
int table(type, n) codetype type; int n; { return (int)type + n; }
int tag(enum sign s);
int tag(s) enum sign s; { return s; }
int signed_int(enum sign s);
int signed_int(s) int s; { return s; }
int back(int s);
int back(s) enum sign s; { return s; }
int last(double d, codetype t, char *p);
int last(d, t, p) float d; codetype t; char *p; { return t + *p + (int)d; }
