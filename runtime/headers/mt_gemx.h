/* da-zo: mt_gemx.h */

#ifndef _MT_GEMX_H
#define _MT_GEMX_H

#endif
