/* Exercises macros, conditionals and packing; the branch taken declares `xy` with value 6. */
#define CAT(a, b) a##b
#define STR(x) #x
#define VA(...) f(__VA_ARGS__)
#if defined(CAT) && 1 + 2 * 3 == 7
int CAT(x, y) = sizeof STR(hello);
#elif 0
#error no
#else
int other;
#endif
#undef CAT
#pragma pack(2)
struct packed { char c; int i; };
#pragma pack()
int f(int, ...);
int g(void) { return VA(1, 2, 3); }
