/* The POSIX layer over GEMDOS: open with O_CREAT and O_TRUNC, write, read,
   lseek from each origin, access, unlink, and the errors of a missing
   file; write to standard output after stdio has been flushed. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  static const char text[] = "0123456789abcdefghij";
  char buf[32];
  int fd;
  long n;

  fd = open("POSIX.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 2;
  printf("wrote %ld\n", (long)write(fd, text, 20));
  printf("wrote %ld\n", (long)write(fd, "XYZ", 3));
  close(fd);
  printf("access %d\n", access("POSIX.DAT", F_OK));

  fd = open("POSIX.DAT", O_RDONLY);
  if (fd < 0) return 3;
  n = (long)read(fd, buf, 5);
  buf[n] = 0;
  printf("read %ld [%s]\n", n, buf);
  printf("seek cur %ld\n", (long)lseek(fd, 5, SEEK_CUR));
  n = (long)read(fd, buf, 4);
  buf[n] = 0;
  printf("read %ld [%s]\n", n, buf);
  printf("seek end %ld\n", (long)lseek(fd, -3, SEEK_END));
  n = (long)read(fd, buf, 10);
  buf[n] = 0;
  printf("read %ld [%s]\n", n, buf);
  printf("at end %ld\n", (long)read(fd, buf, 10));
  printf("seek set %ld\n", (long)lseek(fd, 0, SEEK_SET));
  n = (long)read(fd, buf, sizeof buf);
  printf("all %ld\n", n);
  close(fd);

  fd = open("POSIX.DAT", O_WRONLY | O_TRUNC);
  if (fd < 0) return 4;
  write(fd, "short", 5);
  close(fd);
  fd = open("POSIX.DAT", O_RDONLY);
  printf("after trunc %ld\n", (long)read(fd, buf, sizeof buf));
  close(fd);

  printf("unlink %d\n", unlink("POSIX.DAT"));
  errno = 0;
  printf("access gone %d\n", access("POSIX.DAT", F_OK) == -1);
  errno = 0;
  fd = open("POSIX.DAT", O_RDONLY);
  printf("open gone %d %d\n", fd == -1, errno == ENOENT);
  fflush(stdout);
  write(1, "direct\n", 7);
  return 0;
}
