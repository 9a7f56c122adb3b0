/* The calling-convention and register-call pragmas. */
#pragma regcall(foo(D0, void, A1))
#pragma regcall(bar(d2), baz())
int foo(int, char *);
#pragma default_calling_convention(push, __fastcall)
int fast(int);
#pragma default_calling_convention(pop)
int plain(int);
#pragma default_calling_convention(pop)
int still_plain(int);
#pragma default_calling_convention(stdargs)
int std1(int);
#pragma default_calling_convention(default)
int def1(int);
int __stdargs s(void), __fastcall g(void);
void __fastcall inherit(void);
void inherit(void) { }
