struct S { int a; } s;
struct T { int a; } t;
typedef struct S Alias;
void take_int(int);
void take_ptr(int *);
void nothing(void);
double d;
int *p;
_Complex double cd;
void ptr_from_double(void) { p = d; }
void double_from_ptr(void) { d = p; }
void complex_from_ptr(void) { cd = p; _Complex double c2 = p; (void)c2; }
void ptr_from_struct(void) { int *q = s; (void)q; }
int int_from_struct(void) { int x = s; return x; }
void struct_from_int(void) { s = 1; }
void struct_from_other(void) { s = t; }
void struct_init_from_int(void) { struct S x = 3; (void)x; }
struct S struct_return_from_int(void) { return 3; }
float float_return_from_ptr(void) { return p; }
void struct_argument(void) { take_int(s); take_ptr(d); }
int cast_struct(void) { return (int)s; }
int *cast_double(void) { return (int *)d; }
double cast_ptr(void) { return (double)p; }
void still_valid(const Alias *c, long l) {
  Alias y = *c;
  s = y;
  _Bool b = p;
  p = (int *)l;
  p = 0;
  d = l;
  cd = 2;
  (void)b;
}
