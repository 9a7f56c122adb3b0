/* A storage class given twice, two storage classes, and a second type
   where one is given already. */
static double static double x;
float float y;
static extern int z;
int char w;
char short v;
typedef int T;
T int u;
/* What combines stays accepted. */
short int a;
int long b;
long long int c;
long double d;
double long e;
unsigned char f;
