/* posix.o of libposix.a: the POSIX file and process calls over GEMDOS.
   File descriptors are GEMDOS handles; GEMDOS errors (negative results)
   become -1 with errno set to the positive TOS error number. */
#include <errno.h>
#include <fcntl.h>
#include <osbind.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

extern BASEPAGE* _BasPag;

static long fail(long r) {
  if (r < 0) {
    errno = (int)-r;
    return -1;
  }
  return r;
}

int open(const char* path, int flags, ...) {
  long h;
  int access = (flags & O_ACCMODE) == O_WRONLY ? S_WRITE : (flags & O_ACCMODE) == O_RDWR ? S_READWRITE : S_READ;
  if (flags & O_CREAT) {
    h = Fopen(path, access);
    if (h >= 0) {
      if (flags & O_EXCL) {
        Fclose((short)h);
        errno = EEXIST;
        return -1;
      }
      if (flags & O_TRUNC) {
        Fclose((short)h);
        h = Fcreate(path, 0);
      }
    } else {
      h = Fcreate(path, 0);
    }
  } else if (flags & O_TRUNC) {
    h = Fcreate(path, 0);
  } else {
    h = Fopen(path, access);
  }
  if (h >= 0 && (flags & O_APPEND)) Fseek(0L, (short)h, SEEK_END);
  return (int)fail(h);
}

int creat(const char* path, mode_t mode) {
  (void)mode;
  return (int)fail(Fcreate(path, 0));
}

ssize_t read(int fd, void* buf, size_t n) { return fail(Fread((short)fd, (long)n, buf)); }
ssize_t write(int fd, const void* buf, size_t n) { return fail(Fwrite((short)fd, (long)n, buf)); }
int close(int fd) { return (int)fail(Fclose((short)fd)); }
off_t lseek(int fd, off_t offset, int whence) { return fail(Fseek(offset, (short)fd, (short)whence)); }
int unlink(const char* path) { return (int)fail(Fdelete(path)); }

/* A handle is a terminal when seeking on it does not move: the console
   and the serial and printer ports ignore Fseek. */
int isatty(int fd) {
  long here = Fseek(0L, (short)fd, SEEK_CUR);
  long end;
  if (here < 0) return 0;
  end = Fseek(1L, (short)fd, SEEK_CUR);
  if (end == here) return 1;
  Fseek(here, (short)fd, SEEK_SET);
  return 0;
}

void* sbrk(long increment) {
  void* p;
  if (increment <= 0) return (void*)-1;
  p = Malloc(increment);
  if (!p) {
    errno = ENOMEM;
    return (void*)-1;
  }
  return p;
}

void _exit(int status) {
  Pterm(status);
  for (;;) {
  }
}

int access(const char* path, int mode) {
  long attr = Fattrib(path, 0, 0);
  if (attr < 0) return (int)fail(attr);
  if ((mode & W_OK) && (attr & FA_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int chdir(const char* path) {
  if (path[0] && path[1] == ':') {
    int drive = (path[0] | 0x20) - 'a';
    Dsetdrv(drive);
    path += 2;
    if (!*path) return 0;
  }
  return (int)fail(Dsetpath(path));
}

char* getcwd(char* buf, size_t size) {
  char path[128];
  int drive = Dgetdrv();
  size_t n;
  if (Dgetpath(path, 0) < 0) {
    errno = EINVAL;
    return NULL;
  }
  n = strlen(path);
  if (n + 3 > size) {
    errno = ERANGE;
    return NULL;
  }
  buf[0] = (char)('A' + drive);
  buf[1] = ':';
  if (n == 0) {
    buf[2] = '\\';
    buf[3] = 0;
    if (size < 4) {
      errno = ERANGE;
      return NULL;
    }
  } else {
    memcpy(buf + 2, path, n + 1);
  }
  return buf;
}

pid_t getpid(void) { return (pid_t)(((unsigned long)_BasPag >> 8) & 0x7FFF); }

/* A busy wait on the 200 Hz clock. */
int usleep(unsigned long usec) {
  clock_t until = clock() + (clock_t)(usec / 1000UL);
  while (clock() < until) {
  }
  return 0;
}

static time_t dos_time(unsigned short date, unsigned short tm) {
  struct tm t;
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = tm >> 11;
  t.tm_min = (tm >> 5) & 63;
  t.tm_sec = (tm & 31) * 2;
  t.tm_isdst = 0;
  return mktime(&t);
}

static void fill_stat(struct stat* st, int attr, long size, unsigned short date, unsigned short tm) {
  memset(st, 0, sizeof *st);
  st->st_mode = (attr & FA_DIR) ? (S_IFDIR | 0755) : (S_IFREG | ((attr & FA_READONLY) ? 0444 : 0644));
  st->st_nlink = 1;
  st->st_size = size;
  st->st_atime = st->st_mtime = st->st_ctime = dos_time(date, tm);
  st->st_blksize = 1024;
  st->st_blocks = (size + 511) / 512;
  st->st_attr = (unsigned char)attr;
}

int stat(const char* path, struct stat* st) {
  _DTA dta;
  _DTA* old = Fgetdta();
  long r;
  Fsetdta(&dta);
  r = Fsfirst(path, FA_DIR | FA_HIDDEN | FA_SYSTEM | FA_READONLY);
  Fsetdta(old);
  if (r < 0) return (int)fail(r);
  fill_stat(st, dta.dta_attribute, dta.dta_size, dta.dta_date, dta.dta_time);
  return 0;
}

int lstat(const char* path, struct stat* st) { return stat(path, st); }

int fstat(int fd, struct stat* st) {
  _DOSTIME when;
  long here = Fseek(0L, (short)fd, SEEK_CUR), size;
  if (here < 0) return (int)fail(here);
  size = Fseek(0L, (short)fd, SEEK_END);
  Fseek(here, (short)fd, SEEK_SET);
  when.time = 0;
  when.date = 0;
  Fdatime(&when, (short)fd, 0);
  fill_stat(st, 0, size < 0 ? 0 : size, when.date, when.time);
  return 0;
}

int chmod(const char* path, mode_t mode) {
  long attr = Fattrib(path, 0, 0);
  if (attr < 0) return (int)fail(attr);
  attr = (mode & 0200) ? (attr & ~FA_READONLY) : (attr | FA_READONLY);
  return (int)fail(Fattrib(path, 1, (short)attr) < 0 ? -EACCDN : 0);
}

int mkdir(const char* path, mode_t mode) {
  (void)mode;
  return (int)fail(Dcreate(path));
}
