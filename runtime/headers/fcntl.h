/* da-zo: hosted/fcntl.h */

#ifndef _FCNTL_H
#define _FCNTL_H

#include <sys/types.h>

/* O_RDONLY is zero, so it cannot be tested as a bit; compare (flags & O_ACCMODE) with it instead. */
#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_ACCMODE 0x0003
#define O_APPEND 0x0008
#define O_CREAT 0x0200
#define O_TRUNC 0x0400
#define O_EXCL 0x0800
/* Both modes are zero, so or-ing them in changes nothing. */
#define O_BINARY 0x0000
#define O_TEXT 0x0000

#define F_DUPFD 0
#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4

/* The extra argument is the permission mode, needed when flags holds O_CREAT. */
int open(const char* path, int flags, ...);
int creat(const char* path, mode_t mode);
int fcntl(int fd, int cmd, ...);

#endif
