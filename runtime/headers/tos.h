/* da-zo: tos.h */

#ifndef _TOS_H
#define _TOS_H

#endif
