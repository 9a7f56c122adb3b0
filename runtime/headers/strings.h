/* da-zo: strings.h */

#ifndef _STRINGS_H
#define _STRINGS_H

#endif
