/* da-zo: osbind.h */

#ifndef _OSBIND_H
#define _OSBIND_H

#endif
