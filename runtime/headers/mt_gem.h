/* da-zo: mt_gem.h */

#ifndef _MT_GEM_H
#define _MT_GEM_H

#endif
