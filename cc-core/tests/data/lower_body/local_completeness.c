struct Never;
struct Known { int a; };
typedef struct Never never_t;
typedef struct Known known_t;
enum Colour { RED, GREEN };
int scalars(void) {
  _Bool b = 1;
  char c = 2;
  long l = 3;
  double d = 4.0;
  int *p = 0;
  struct Never *np = 0;
  never_t *tp = 0;
  enum Colour e = GREEN;
  known_t k = {5};
  struct Known ka[2] = {{6}, {7}};
  return b + c + (int)l + (int)d + (p == 0) + (np == 0) + (tp == 0) + e + k.a + ka[1].a;
}
void incomplete(void) {
  struct Never n;
  never_t t;
  struct Never na[2];
  never_t ta[3];
  int sized[] = {1, 2, 3};
  (void)sized;
}
