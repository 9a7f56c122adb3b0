/* Mixes integer, floating and pointer operands so that typing must apply promotions, usual
   conversions and pointer arithmetic, with sizeof, _Alignof and _Generic beside them. */
struct pt { short x; long y; } pts[4], *pp = pts;
unsigned char uc; signed char sc; short sh; unsigned short us;
unsigned u; long l; unsigned long ul; long long ll; unsigned long long ull;
float fl; double db; long double ld; _Bool b; enum e { E1 = -1 } en;
const volatile int cvi; int *const cp = 0; const char *str = "s";
int f(int, ...);
long g(void) {
  int r = uc + sc + sh + us + (u + l) * (ul - ll) / ull % 7;
  r += fl * db - ld + b + en + cvi;
  /* `pp + 2 - 1` steps by whole structs, so it names pts[1]. */
  r = pp->x + pts[1].y + (pp + 1)->x + *(pp + 2 - 1)->y;
  r = (int)(pp - pts) + (str[0] << sh) + (u >> 2) + !r + ~r + -r;
  r = r ? pp : 0, r = b ? fl : ll;
  *cp = sizeof(struct pt) + _Alignof(ld) + sizeof pts / sizeof pts[0];
  r = f(1, 2.0, "x", pp) + __builtin_strlen(str) + __builtin_expect(r, 0);
  return ({ long t = r; t + 1; }) + _Generic(r, int: 1, long: 2L, default: 3.0);
}
