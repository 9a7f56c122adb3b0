/* da-zo: assert.h */

#ifndef _ASSERT_H
#define _ASSERT_H

#endif
