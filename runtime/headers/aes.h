/* da-zo: aes.h */

#ifndef _AES_H
#define _AES_H

#include <gem.h>

#endif
