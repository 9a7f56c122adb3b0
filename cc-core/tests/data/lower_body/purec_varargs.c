typedef __builtin_va_list va_list;
struct T6 { short a, b, c; };
int first(char c, ...) { va_list ap; __builtin_va_start(ap, c); return __builtin_va_arg(ap, int); }
int large(struct T6 t, short s, ...) { va_list ap; __builtin_va_start(ap, s); return __builtin_va_arg(ap, int) + t.a; }
int call(struct T6 t) { return first('a', t, 1) + large(t, 2, 3); }
