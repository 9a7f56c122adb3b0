/* da-zo: iso646.h */

#ifndef _ISO646_H
#define _ISO646_H

#endif
