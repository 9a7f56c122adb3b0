/* da-zo: math_040.h */

#ifndef _MATH_040_H
#define _MATH_040_H

#include <math.h>

#endif
