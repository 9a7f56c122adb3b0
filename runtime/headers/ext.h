/* da-zo: ext.h */

#ifndef _EXT_H
#define _EXT_H

/* Declarations of the older Atari C compilers' extension library. */
#define __need_size_t
#include <stddef.h>

/* The sum of the four parts below: 3 + 102 + 9 + 5 = 119. */
#define MAXPATH 119
#define MAXDRIVE 3
#define MAXDIR 102
#define MAXFILE 9
#define MAXEXT 5

/* The attributes are bits: a hidden system file has 0x06. */
#define FA_RDONLY 0x01
#define FA_HIDDEN 0x02
#define FA_SYSTEM 0x04
#define FA_LABEL 0x08
#define FA_DIREC 0x10
#define FA_ARCH 0x20

/* With the 68000's 2-byte alignment the fields follow without padding: 21 + 1 + 2 + 2 + 4 + 14 =
   44 bytes. */
struct ffblk {
  char ff_reserved[21];
  char ff_attrib;
  unsigned short ff_ftime;
  unsigned short ff_fdate;
  long ff_fsize;
  char ff_name[14];
};

struct date {
  int da_year;
  char da_day;
  char da_mon;
};

struct time {
  /* Minutes come before hours, and hundredths before seconds, so initialise by field name rather
     than by position. */
  unsigned char ti_min;
  unsigned char ti_hour;
  unsigned char ti_hund;
  unsigned char ti_sec;
};

struct dfree {
  unsigned df_avail;
  unsigned df_total;
  unsigned df_bsec;
  unsigned df_sclus;
};

/* The block carries the search on, so findnext must get the same one, unchanged, after findfirst
   has succeeded. */
int findfirst(const char* filename, struct ffblk* ffblk, int attrib);
int findnext(struct ffblk* ffblk);
int getdisk(void);
int setdisk(int drive);
void getdfree(unsigned char drive, struct dfree* dtable);
int getcurdir(int drive, char* directory);
void getdate(struct date* dateblk);
void gettime(struct time* timeblk);
void setdate(struct date* dateblk);
void settime(struct time* timeblk);
void delay(unsigned milliseconds);
unsigned int sleep(unsigned int seconds);
long filelength(int handle);
int kbhit(void);
int getch(void);
int getche(void);
int putch(int c);

#endif
