/* Pointers with addends into arrays and literals, literals of three widths
   with shared tails and embedded zeros. */
typedef unsigned short char16;
typedef unsigned int char32;
int tab[4] = {1, 2, 3, 4};
int *mid = &tab[2];
int *past = tab + 4;
const char *s1 = "hello";
const char *s2 = "lo";
const char *s3 = "hello";
const char *s4 = "";
const char *z = "a\0b";
const char *back = "xyz" + 2;
const char16 *w = u"hi";
const char32 *w4 = U"hi";
const char32 *w4z = U"a\0";
char buf[40] = "0123456789012345678901234567890123456789";
static char local_only[3];
