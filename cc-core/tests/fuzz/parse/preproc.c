#define N 3
#define GREETING "hello"
#if defined(N) && N + 2 * 3 == 9
int x = N;
char *g = GREETING;
#elif 0
#error no
#else
int other;
#endif
#undef N
#ifdef N
int never;
#endif
#pragma pack(2)
struct packed { char c; int i; };
#pragma pack()
int f(int, ...);
int g(void) { return f(1, 2, 3); }
