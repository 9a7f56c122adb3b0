/* da-zo: stddef.h */

#ifndef _STDDEF_H
#define _STDDEF_H

#endif
