/* da-zo: sys/stat.h */

#ifndef _SYS_STAT_H
#define _SYS_STAT_H

#endif
