/* The comma and conditional operators yield values: an array operand has
   decayed. A compound literal after sizeof (type) is the operand. */
char a[10];
char comma_decays[sizeof (1, a) == 4 ? 1 : -1];
char ternary_decays[sizeof (1 ? a : a) == 4 ? 1 : -1];
char array_stays[sizeof a == 10 ? 1 : -1];
struct s { int a, b; };
int arr[sizeof (struct s){1, 2}];
char bound[sizeof arr == 32 ? 1 : -1];
enum { E = sizeof (struct s){1, 2}, F = sizeof (1, a) };
char enumerators[E == 8 && F == 4 ? 1 : -1];
int f(void) { return sizeof (0, a) + sizeof (struct s){3, 4}; }
