/* da-zo: math.h */

#ifndef _MATH_H
#define _MATH_H

#endif
