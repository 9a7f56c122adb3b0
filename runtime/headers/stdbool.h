/* da-zo: stdbool.h */

#ifndef _STDBOOL_H
#define _STDBOOL_H

#endif
