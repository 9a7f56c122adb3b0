/* da-zo: vdi.h */

#ifndef _VDI_H
#define _VDI_H

#include <gem.h>

#endif
