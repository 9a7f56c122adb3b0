/* da-zo: complex.h */

#ifndef _COMPLEX_H
#define _COMPLEX_H

#endif
