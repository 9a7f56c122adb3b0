/* da-zo: math_881.h */

#ifndef _MATH_881_H
#define _MATH_881_H

#include <math.h>

#endif
