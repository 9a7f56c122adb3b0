/* da-zo: tgmath.h */

#ifndef _TGMATH_H
#define _TGMATH_H

#endif
