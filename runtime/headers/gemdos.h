/* da-zo: gemdos.h */

#ifndef _GEMDOS_H
#define _GEMDOS_H

#endif
