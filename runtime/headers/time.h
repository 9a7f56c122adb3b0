/* da-zo: time.h */

#ifndef _TIME_H
#define _TIME_H

#endif
