/* da-zo: unistd.h */

#ifndef _UNISTD_H
#define _UNISTD_H

#endif
