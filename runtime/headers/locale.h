/* da-zo: locale.h */

#ifndef _LOCALE_H
#define _LOCALE_H

#endif
