/* da-zo: wchar.h */

#ifndef _WCHAR_H
#define _WCHAR_H

#endif
