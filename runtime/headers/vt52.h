/* da-zo: vt52.h */

#ifndef _VT52_H
#define _VT52_H

#endif
