typedef char *str;
typedef const char *cstr;
typedef int row[3];
void own_const(const str p) { p = 0; *p = 1; }
void own_const_after(str const p) { p = 0; *p = 1; }
void pointee_const(const char *p) { p = 0; *p = 1; }
void self_const(char *const p) { p = 0; *p = 1; }
void typedef_pointee(cstr p) { p = 0; *p = 1; }
void array_typedef(const row a) { a = 0; a[0] = 1; }
void through_pointer(const str *q) { q = 0; *q = 0; **q = 1; }
void plain(int const n) { n = 1; }
void array_param(const int a[], volatile int v[3]) { a = 0; a[0] = 1; v[1] = 2; }
void array_typedef_read(const row a) { int x = a[1]; }
