/* da-zo: stdarg.h */

#ifndef _STDARG_H
#define _STDARG_H

#endif
