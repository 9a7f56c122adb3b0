/* Against an old-style definition a prototype parameter must be the
   promoted type: a char, short or float one conflicts; an enumeration is
   not another enumeration, nor a type of another size. */
enum sign { MINUS = -1, ZERO, PLUS };
typedef enum { CODES, LENS, DISTS } codetype;
void c(char);
void c(x) char x; {}
void s(short);
void s(x) short x; {}
void e(codetype);
void e(x) enum sign x; {}
void a(codetype);
void a(x) enum { A, B, C } x; {}
void f(enum sign);
void f(x) float x; {}
void u(unsigned char);
void u(x) codetype x; {}
void l(enum sign);
void l(x) long x; {}
void d(enum sign);
void d(x) double x; {}
