/* Forced include of scripts/torture-run and scripts/size-vs-gcc: the test
   programs they build call a few of GCC's library built-ins by their
   built-in names, which da-zo's built-in table does not know. Each becomes
   the C library function it stands for (a trap ends the program as abort
   does); a prefetch is only a hint, so it keeps nothing of its address but
   its evaluation. */
#define __builtin_abort abort
#define __builtin_trap abort
#define __builtin_malloc malloc
#define __builtin_free free
#define __builtin_abs abs
#define __builtin_prefetch(address, ...) ((void)(address))
