/* Linkage across declarations and inline definitions. */
static int x;
extern int x;
extern int y;
static int y;
int z;
static int z;
static int fn(void);
int fn(void) { return 0; }
static inline int si(void) { return 0; }
inline int ext_inline(void) { return 1; }
inline int redeclared(void) { return 1; }
int redeclared(void);
extern inline __attribute__((gnu_inline)) int gi(void) { return 2; }
extern inline __attribute__((gnu_inline)) int gi_kept(void) { return 3; }
int gi(void) { return 4; }
extern inline __attribute__((gnu_inline)) int gi_asm(void) { return 5; }
__asm(".globl _gi_asm");
__asm volatile ("a" "b");
