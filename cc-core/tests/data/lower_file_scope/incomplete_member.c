struct T;
struct S { struct T t; };
struct T { int x; };
int never_lowered = 1;
