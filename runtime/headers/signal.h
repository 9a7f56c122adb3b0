/* da-zo: signal.h */

#ifndef _SIGNAL_H
#define _SIGNAL_H

#endif
