/* da-zo: gem.h */

#ifndef _GEM_H
#define _GEM_H

#endif
