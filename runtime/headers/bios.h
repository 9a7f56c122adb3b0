/* da-zo: bios.h */

#ifndef _BIOS_H
#define _BIOS_H

#endif
