/* Array bounds that are constant through sizeof and _Alignof of tags and
   typedef names stay fixed arrays; a bound that reads a variable does not. */
struct P { int x; char c; };
typedef struct P PT;
typedef long T;
int by_tag[sizeof(struct P)];
int by_typedef[sizeof(T)];
int by_struct_typedef[sizeof(PT) * 2];
int by_align[_Alignof(PT)];
int by_expr[sizeof(T) + sizeof(struct P)];
char by_object[sizeof by_tag];
void f(int n, int v[n], int w[sizeof(struct P)]);
