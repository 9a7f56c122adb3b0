/* da-zo: stdalign.h */

#ifndef _STDALIGN_H
#define _STDALIGN_H

/* Gives the C11 keywords _Alignas and _Alignof their lower-case names. */
#define alignas _Alignas
#define alignof _Alignof
#define __alignas_is_defined 1
#define __alignof_is_defined 1

#endif
