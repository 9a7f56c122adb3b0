/* da-zo: wctype.h */

#ifndef _WCTYPE_H
#define _WCTYPE_H

#endif
