/* What libyaml calls that the C library lacks. */
#include "../extra/strdup.c"
