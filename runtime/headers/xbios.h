/* da-zo: xbios.h */

#ifndef _XBIOS_H
#define _XBIOS_H

#endif
