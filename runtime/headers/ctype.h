/* da-zo: ctype.h */

#ifndef _CTYPE_H
#define _CTYPE_H

#endif
