/* da-zo: string.h */

#ifndef _STRING_H
#define _STRING_H

#endif
