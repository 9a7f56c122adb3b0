/* da-zo: stdint.h */

#ifndef _STDINT_H
#define _STDINT_H

#endif
