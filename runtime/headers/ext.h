/* da-zo: ext.h */

#ifndef _EXT_H
#define _EXT_H

#endif
