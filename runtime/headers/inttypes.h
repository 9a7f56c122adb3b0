/* da-zo: inttypes.h */

#ifndef _INTTYPES_H
#define _INTTYPES_H

#endif
