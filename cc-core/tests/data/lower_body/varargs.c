typedef __builtin_va_list va_list;
struct T1 { char c; };
struct T2 { short s; };
struct T3 { char a, b, c; };
struct T6 { short a, b, c; };
int sum(int n, ...) {
  va_list ap, aq;
  __builtin_va_start(ap, n);
  __builtin_va_copy(aq, ap);
  int s = __builtin_va_arg(ap, int) + __builtin_va_arg(ap, short);
  double d = __builtin_va_arg(ap, double);
  struct T1 t1 = __builtin_va_arg(ap, struct T1);
  struct T2 t2 = __builtin_va_arg(ap, struct T2);
  struct T3 t3 = __builtin_va_arg(ap, struct T3);
  struct T6 t6 = __builtin_va_arg(ap, struct T6);
  __builtin_va_end(ap);
  return s + (int)d + t1.c + t2.s + t3.b + t6.c;
}
int after_struct(struct T6 t, char c, ...) { va_list ap; __builtin_va_start(ap, c); return __builtin_va_arg(ap, int) + t.a; }
int named_large(struct T6 t, ...) { va_list ap; __builtin_va_start(ap, t); return __builtin_va_arg(ap, int); }
__attribute__((interrupt)) void irq(int n, ...) { va_list ap; __builtin_va_start(ap, n); }
__attribute__((interrupt)) void irq_large(struct T6 t, ...) { va_list ap; __builtin_va_start(ap, t); }
