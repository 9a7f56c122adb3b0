/* da-zo: limits.h */

#ifndef _LIMITS_H
#define _LIMITS_H

#endif
