// options fcommon
int x;
int x = 5;
static int y;
int w;
extern int z = 1;
int tent[];
long two[];
long two[3];
__attribute__((aligned(8))) int al;
__attribute__((aligned(16))) int al;
int later[] = {1, 2};
asm("nop");
