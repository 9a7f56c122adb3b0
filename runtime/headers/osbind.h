/* da-zo: osbind.h */

#ifndef _OSBIND_H
#define _OSBIND_H

/* The TOS trap bindings: GEMDOS (trap #1), BIOS (trap #13) and XBIOS
   (trap #14), each call a macro over inline trap code. */
#include <gemdos.h>
#include <bios.h>
#include <xbios.h>

#endif
