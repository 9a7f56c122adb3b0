/* da-zo: strings.h */

#ifndef _STRINGS_H
#define _STRINGS_H

#define __need_size_t
#include <stddef.h>

/* Like strcmp, the sign gives the order; 0 means equal. */
int strcasecmp(const char* a, const char* b);
int strncasecmp(const char* a, const char* b, size_t n);

#endif
