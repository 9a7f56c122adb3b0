/* A tag defined again where its definition carries declarators is refused;
   references, forward declarations and definitions in inner scopes are not
   definitions of the file's tag. */
struct node { int a; };
typedef struct node N;
typedef struct node *P;
struct later;
typedef struct later L;
typedef struct later *LP;
int f(void)
{
  struct node { int b; } inner;
  {
    typedef struct node { int c; } M;
    M m = { 1 };
    inner.b = m.c;
  }
  return inner.b;
}
void g(struct node *p) { p->a = 0; }
typedef struct node { int a; } Twice;
typedef union u { int i; } U;
union u { int i; } again;
enum e { ONE };
typedef enum e { TWO } E;
