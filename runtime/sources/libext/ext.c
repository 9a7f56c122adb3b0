/* ext.o of libext.a: the file, date, disk and delay calls of the older
   Atari C compilers' extension library, over GEMDOS. */
#include <errno.h>
#include <ext.h>
#include <osbind.h>
#include <string.h>
#include <time.h>

/* GEMDOS writes its search result to the current DTA, so the caller's block takes that place
   during the call and must match the layout of _DTA. */
int findfirst(const char* filename, struct ffblk* ffblk, int attrib) {
  _DTA* old = Fgetdta();
  long r;
  Fsetdta((_DTA*)ffblk);
  r = Fsfirst(filename, attrib);
  Fsetdta(old);
  /* GEMDOS reports errors as negative numbers; errno gets the positive value, so -33 is stored as
     33. */
  if (r < 0) errno = (int)-r;
  return r < 0 ? -1 : 0;
}

/* The block also carries the state of the search, so it must be the one findfirst filled, left
   unchanged. */
int findnext(struct ffblk* ffblk) {
  _DTA* old = Fgetdta();
  long r;
  Fsetdta((_DTA*)ffblk);
  r = Fsnext();
  Fsetdta(old);
  if (r < 0) errno = (int)-r;
  return r < 0 ? -1 : 0;
}

/* Unlike struct tm, the year is stored in full and the month counts from 1. */
void getdate(struct date* d) {
  unsigned short v = Tgetdate();
  d->da_year = 1980 + (v >> 9);
  d->da_mon = (char)((v >> 5) & 15);
  d->da_day = (char)(v & 31);
}

void gettime(struct time* t) {
  unsigned short v = Tgettime();
  t->ti_hour = (unsigned char)(v >> 11);
  t->ti_min = (unsigned char)((v >> 5) & 63);
  t->ti_sec = (unsigned char)((v & 31) * 2);
  t->ti_hund = 0;
}

void setdate(struct date* d) {
  /* The reverse of getdate: 14 March 2025 packs as 45 << 9 | 3 << 5 | 14 = 23150. */
  Tsetdate((unsigned short)(((d->da_year - 1980) << 9) | (d->da_mon << 5) | d->da_day));
}

void settime(struct time* t) {
  /* Odd seconds are rounded down: 59 is stored as 29 and reads back as 58. */
  Tsettime((unsigned short)((t->ti_hour << 11) | (t->ti_min << 5) | (t->ti_sec / 2)));
}

/* A busy wait on the 200 Hz clock. */
void delay(unsigned milliseconds) {
  /* clock() counts milliseconds, so the argument is added unscaled; the wait moves in steps of 5
     ms. */
  clock_t until = clock() + (clock_t)milliseconds;
  while (clock() < until) {
  }
}

unsigned int sleep(unsigned int seconds) {
  clock_t until = clock() + (clock_t)seconds * CLOCKS_PER_SEC;
  while (clock() < until) {
  }
  return 0;
}

void getdfree(unsigned char drive, struct dfree* dtable) {
  _DISKINFO info;
  /* Clearing first makes the fields zero if Dfree fails without filling them. */
  memset(&info, 0, sizeof info);
  Dfree(&info, drive);
  dtable->df_avail = (unsigned)info.b_free;
  dtable->df_total = (unsigned)info.b_total;
  dtable->df_bsec = (unsigned)info.b_secsiz;
  dtable->df_sclus = (unsigned)info.b_clsiz;
}

int getcurdir(int drive, char* directory) {
  long r = Dgetpath(directory, drive);
  if (r < 0) errno = (int)-r;
  return r < 0 ? -1 : 0;
}

/* The length is found by seeking to the end; the old position is then restored, so the caller's
   next read or write is unaffected. */
long filelength(int handle) {
  long here = Fseek(0L, (short)handle, SEEK_CUR), end;
  if (here < 0) {
    errno = (int)-here;
    return -1;
  }
  end = Fseek(0L, (short)handle, SEEK_END);
  Fseek(here, (short)handle, SEEK_SET);
  return end;
}

int getdisk(void) { return Dgetdrv(); }

int setdisk(int drive) {
  long map = Dsetdrv(drive);
  int count = 0;
  /* Dsetdrv returns one bit per drive, and the set bits are counted: A:, B: and C: give 7, thus 3. */
  for (; map; map >>= 1) count += (int)(map & 1);
  return count;
}

/* Splits "C:\DIR\NAME.EXT" into its parts; each part may be null. */
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  const char* p = path;
  const char* slash;
  const char* dot;
  if (drive) *drive = 0;
  if (dir) *dir = 0;
  if (name) *name = 0;
  if (ext) *ext = 0;
  if (p[0] && p[1] == ':') {
    if (drive) {
      drive[0] = p[0];
      drive[1] = ':';
      drive[2] = 0;
    }
    p += 2;
  }
  /* A slash is looked for only when the path has no backslash. */
  slash = strrchr(p, '\\');
  if (!slash) slash = strrchr(p, '/');
  if (slash) {
    if (dir) {
      /* The directory keeps its closing separator: C:\DIR\NAME.EXT yields C:, \DIR\, NAME and
         .EXT. */
      memcpy(dir, p, (size_t)(slash - p + 1));
      dir[slash - p + 1] = 0;
    }
    p = slash + 1;
  }
  /* Searching after the last separator keeps dots in directory names out. The last dot counts, so
     A.B.C splits into A.B and .C. */
  dot = strrchr(p, '.');
  if (name) {
    size_t n = dot ? (size_t)(dot - p) : strlen(p);
    memcpy(name, p, n);
    name[n] = 0;
  }
  if (ext && dot) strcpy(ext, dot);
  return 0;
}

/* The directory is joined as given, so it must end in its separator, as fnsplit leaves it. path is
   cleared first and must not be one of the parts. */
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
  *path = 0;
  if (drive && *drive) strcat(path, drive);
  if (dir && *dir) strcat(path, dir);
  if (name) strcat(path, name);
  if (ext && *ext) {
    if (*ext != '.') strcat(path, ".");
    strcat(path, ext);
  }
}
