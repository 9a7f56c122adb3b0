/* Runs a parser over declarator forms: bit-fields, function pointers, K&R parameters, attributes
   and aliases. Implicit values matter too: BLUE becomes 6 after `GREEN = 5`, and `arr` takes
   length 3. */
typedef struct node { struct node *next; int val : 7; unsigned flag : 1; } node_t;
typedef int (*cmp_fn)(const void *, const void *);
extern const char *const names[];
static volatile unsigned long long counter;
int (*table[4])(int, char);
enum color { RED, GREEN = 5, BLUE } c = GREEN;
union { int i; float f; } pun;
__attribute__((aligned(4))) char buf[16];
void knr(a, b) int a; char *b; { }
inline static int sq(int x) { return x * x; }
int arr[] = { 1, 2, 3 };
_Complex double z;
__attribute__((noreturn)) void die(void);
int alias_target(void) { return 0; }
int al(void) __attribute__((alias("alias_target")));
