/* da-zo: stdalign.h */

#ifndef _STDALIGN_H
#define _STDALIGN_H

#endif
