/* da-zo: math_060.h */

#ifndef _MATH_060_H
#define _MATH_060_H

#include <math.h>

#endif
