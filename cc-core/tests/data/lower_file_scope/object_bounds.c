static const int LEN = 3;
int g[] = {1, 2, 3};
char whole[sizeof g];
char count[sizeof g / sizeof g[0]];
int after[sizeof count + 1];
struct S { int x; char c[3]; };
char past_c[__builtin_offsetof(struct S, c) + 1];
short named[LEN][LEN + 1];
typedef char Row[LEN * 2];
Row row;
int (*rows)[sizeof g];
int sizes(void) { return sizeof whole + sizeof count + sizeof after + sizeof named + sizeof row + sizeof *rows; }
