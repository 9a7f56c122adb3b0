/* da-zo: gemx.h */

#ifndef _GEMX_H
#define _GEMX_H

#endif
