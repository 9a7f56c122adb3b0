/* da-zo: compiler.h */

#ifndef _COMPILER_H
#define _COMPILER_H

#endif
