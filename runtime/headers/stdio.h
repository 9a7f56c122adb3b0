/* da-zo: stdio.h */

#ifndef _STDIO_H
#define _STDIO_H

#endif
