/* da-zo: alloca.h */

#ifndef _ALLOCA_H
#define _ALLOCA_H

#endif
