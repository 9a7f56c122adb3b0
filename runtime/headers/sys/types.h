/* da-zo: sys/types.h */

#ifndef _SYS_TYPES_H
#define _SYS_TYPES_H

#define __need_size_t
#define __need_ptrdiff_t
#include <stddef.h>

#ifndef _TIME_T
#define _TIME_T
/* The guard macro lets another header define the same type first without a clash. */
typedef long time_t;
#endif
#ifndef _CLOCK_T
#define _CLOCK_T
typedef long clock_t;
#endif
#ifndef _SSIZE_T
#define _SSIZE_T
typedef long ssize_t;
#endif
/* Signed, so it can carry negative seek offsets; 32 bits limit it to 2147483647. */
typedef long off_t;
typedef short dev_t;
typedef unsigned long ino_t;
typedef unsigned short mode_t;
typedef unsigned short nlink_t;
typedef short uid_t;
typedef short gid_t;
typedef short pid_t;
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

#endif
