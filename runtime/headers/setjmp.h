/* da-zo: setjmp.h */

#ifndef _SETJMP_H
#define _SETJMP_H

#endif
