/* da-zo: mint/linea.h */

#ifndef _MINT_LINEA_H
#define _MINT_LINEA_H

#include <linea.h>

#endif
