/* da-zo: alloca.h */

#ifndef _ALLOCA_H
#define _ALLOCA_H

#define __need_size_t
#include <stddef.h>

#undef alloca
/* The space lasts until the calling function returns, not the block. */
#define alloca(size) __builtin_alloca(size)

#endif
