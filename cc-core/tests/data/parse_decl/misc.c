/* Empty declarations and the tag and assert items. */
;;
int;
struct S { int a; };
_Static_assert(sizeof(int) == 4, "int is 4 bytes");
int a, *b = &a, c[] = {1, 2};
typedef struct { int x; } Anon;
typedef const int CI;
typedef const char *CP;
const char *const ccp = 0;
volatile int vol[4];
