/* da-zo: hosted/unistd.h */

#ifndef _UNISTD_H
#define _UNISTD_H

#include <sys/types.h>
#define __need_NULL
#include <stddef.h>

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
/* The modes are single bits to be combined: R_OK | W_OK is 6. F_OK has no bit set and asks only
   whether the path exists. */
#define R_OK 4
#define W_OK 2
#define X_OK 1
#define F_OK 0
#ifndef SEEK_SET
/* One guard covers all three names, so a header that defines SEEK_SET first must define the other
   two with it. */
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

int access(const char* path, int mode);
int chdir(const char* path);
int close(int fd);
int dup(int fd);
int dup2(int fd, int fd2);
char* getcwd(char* buf, size_t size);
pid_t getpid(void);
int isatty(int fd);
off_t lseek(int fd, off_t offset, int whence);
ssize_t read(int fd, void* buf, size_t n);
int rmdir(const char* path);
unsigned int sleep(unsigned int seconds);
int unlink(const char* path);
ssize_t write(int fd, const void* buf, size_t n);
void _exit(int status);
int usleep(unsigned long usec);

#endif
