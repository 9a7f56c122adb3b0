/* What Duktape calls that the C library lacks. */
#include "../extra/strtod.c"
#include "../extra/strtoll.c"
#include "../extra/sscanf.c"
#include "../extra/cbrt.c"
