/* da-zo: tos.h */

#ifndef _TOS_H
#define _TOS_H

/* The classic TOS type names. */
typedef signed char BYTE;
typedef unsigned char UBYTE;
/* Built on short rather than int, so it stays 16 bits wide whichever int size the compiler is set
   to. */
typedef short WORD;
typedef unsigned short UWORD;
typedef long LONG;
typedef unsigned long ULONG;
typedef short BOOLEAN;
#ifndef VOID
#define VOID void
#endif
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef NULL
#define NULL ((void*)0)
#endif

#include <osbind.h>

#endif
