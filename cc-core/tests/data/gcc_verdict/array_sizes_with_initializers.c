/* Sizes are checked whether or not the declaration has an initializer, and
   a refused object's initializer is never expanded over its zero tail. */
int m[0x40000000][4] = {1};
char a[2147483648] = "deadbeef";
int n[-1] = {1};
char f[0x7fffffffffffffff] = "0";
struct { int x[0x40000000][4]; } s = {{1}};
char fine[16] = "fits";
