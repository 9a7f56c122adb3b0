/* da-zo: mint/osbind.h */

#ifndef _MINT_OSBIND_H
#define _MINT_OSBIND_H

#include <osbind.h>

#endif
