/* What Lua calls that the C library lacks. */
#include "../extra/strtod.c"
#include "../extra/locale.c"
#include "../extra/system.c"
