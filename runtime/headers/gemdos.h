/* da-zo: gemdos.h */

#ifndef _GEMDOS_H
#define _GEMDOS_H

/* GEMDOS (trap #1). Arguments go on the stack from right to left as words
   and longs, the function number last; the result comes back in d0. */

/* File attributes. */
#define FA_READONLY 0x01
/* Attributes are bits. For Fsfirst, 0x02 | 0x04 | 0x10 = 0x16 adds hidden files, system files and
   folders to the normal ones. */
#define FA_HIDDEN 0x02
#define FA_SYSTEM 0x04
#define FA_VOLUME 0x08
#define FA_LABEL FA_VOLUME
#define FA_DIR 0x10
#define FA_SUBDIR FA_DIR
#define FA_ARCHIVE 0x20
#define FA_CHANGED FA_ARCHIVE

/* Fopen modes and Fseek origins. */
#define S_READ 0
#define S_WRITE 1
#define S_READWRITE 2
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

/* Standard handles. */
#define GSH_CONIN 0
#define GSH_CONOUT 1
#define GSH_AUX 2
#define GSH_PRN 3

/* Mxalloc modes. */
#define MX_STRAM 0
/* Modes 0 and 1 insist on one kind of memory; the two after them name a preference and fall back
   to the other kind. */
#define MX_TTRAM 1
#define MX_PREFSTRAM 2
#define MX_PREFTTRAM 3

/* Disk transfer area, filled by Fsfirst and Fsnext. */
typedef struct _dta {
  /* GEMDOS keeps its search state here between Fsfirst and Fsnext, so a program must leave it
     alone while a search is running. The layout relies on longs being aligned to two bytes:
     dta_size lies at offset 26 and the whole block takes 44 bytes. */
  char dta_buf[21];
  char dta_attribute;
  /* Hours in bits 11 to 15, minutes in 5 to 10, seconds halved in 0 to 4: 12:00:00 is 12 << 11 =
     0x6000. */
  unsigned short dta_time;
  /* Years since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4: 1 January 1990 is 0x1400 +
     0x20 + 1 = 0x1421. */
  unsigned short dta_date;
  long dta_size;
  /* Room for an 8.3 name with its dot and the closing zero, 13 bytes, plus one to keep the size
     even. */
  char dta_name[14];
} _DTA;
#define DTA _DTA

/* Dfree's result. */
typedef struct {
  /* Counted in clusters. Free bytes are b_free * b_clsiz * b_secsiz: 100 clusters of 2 sectors of
     512 bytes give 102400. */
  long b_free;
  long b_total;
  long b_secsiz;
  long b_clsiz;
} _DISKINFO;
#define DISKINFO _DISKINFO

/* Fdatime's time stamp. */
typedef struct {
  /* Time comes before date, packed as in the DTA. */
  unsigned short time;
  unsigned short date;
} _DOSTIME;
#define DOSTIME _DOSTIME

/* The base page of a process. */
typedef struct _basepage {
  /* GEMDOS fixes this layout at 256 bytes: twelve longs, 80 reserved bytes, then the command line
     at offset 128. */
  void* p_lowtpa;
  /* Points just past the last byte of the program's memory. */
  void* p_hitpa;
  void* p_tbase;
  long p_tlen;
  void* p_dbase;
  long p_dlen;
  void* p_bbase;
  long p_blen;
  _DTA* p_dta;
  struct _basepage* p_parent;
  long p_resrvd0;
  /* Zero-terminated strings one after another; an empty string ends the list. */
  char* p_env;
  char p_resrvd1[80];
  /* The first byte is the length, the text follows. This area is also the default DTA, so a
     Fsfirst before Fsetdta overwrites it. */
  char p_cmdlin[128];
} BASEPAGE;
#define BASPAG BASEPAGE
#define _BASEPAGE BASEPAGE

/* Pexec modes. */
#define PE_LOADGO 0
/* Loads without starting and returns the base page, which PE_GO or PE_GO_FREE then takes. With
   PE_GO_FREE the child owns its memory, which is freed when it ends. */
#define PE_LOAD 3
#define PE_GO 4
#define PE_CBASEPAGE 5
#define PE_GO_FREE 6

#define SUP_SET 0L
#define SUP_INQUIRE 1L

#ifndef _KZ_TRAPS_GEMDOS
#define _KZ_TRAPS_GEMDOS
/* The function number is an immediate operand, so it must be a compile-time constant. The clobbers
   list the registers GEMDOS may change, and "memory" forces buffers to be written before the trap
   and read again after it. The final lea drops the pushed bytes, here the one word. */
#define __kz_trap_gemdos_v(t, n) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %1,-(sp)\n\ttrap #1\n\tlea 2(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The letters in these names give the argument sizes from left to right, l for long and w for
   word. A wrong size would shift the arguments behind it on the stack. Here 4 + 2 = 6 bytes are
   dropped. */
#define __kz_trap_gemdos_l(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The second argument is pushed first, so that the first ends up next to the function number. */
#define __kz_trap_gemdos_ll(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 10(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The cast to short picks the low word of the argument: 2 + 4 + 2 = 8 bytes are removed. */
#define __kz_trap_gemdos_lw(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 8(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((short)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_gemdos_lww(t, n, a0, a1, a2) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %4,-(sp)\n\tmove.w %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 10(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((short)(a1)), "r"((short)(a2)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_gemdos_w(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 4(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_gemdos_wll(t, n, a0, a1, a2) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 12(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)), "r"((long)(a2)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Used by Pexec: three longs and two words, 16 bytes. */
#define __kz_trap_gemdos_wlll(t, n, a0, a1, a2, a3) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %5,-(sp)\n\tmove.l %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 16(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)), "r"((long)(a2)), "r"((long)(a3)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_gemdos_ww(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((short)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#endif

#define Pterm0() ((void)__kz_trap_gemdos_v(1, 0x00))
/* The ASCII code is in the low byte and the scan code in bits 16 to 23, so keep the whole long to
   recognise function keys. */
#define Cconin() __kz_trap_gemdos_v(1, 0x01)
#define Cconout(c) ((void)__kz_trap_gemdos_w(1, 0x02, (c)))
#define Cauxin() __kz_trap_gemdos_v(1, 0x03)
#define Cauxout(c) ((void)__kz_trap_gemdos_w(1, 0x04, (c)))
#define Cprnout(c) __kz_trap_gemdos_w(1, 0x05, (c))
/* The value 0xFF does not print but polls the keyboard, returning 0 when no key waits. */
#define Crawio(c) __kz_trap_gemdos_w(1, 0x06, (c))
#define Crawcin() __kz_trap_gemdos_v(1, 0x07)
#define Cnecin() __kz_trap_gemdos_v(1, 0x08)
#define Cconws(s) __kz_trap_gemdos_l(1, 0x09, (s))
/* Before the call, byte 0 of the buffer holds the maximum length; afterwards byte 1 holds the
   length read and the text starts at byte 2. */
#define Cconrs(buf) ((void)__kz_trap_gemdos_l(1, 0x0A, (buf)))
#define Cconis() ((short)__kz_trap_gemdos_v(1, 0x0B))
/* Drives count from 0 for A here and in Dgetdrv, but from 1 in Dfree and Dgetpath, where 0 is the
   current drive. */
#define Dsetdrv(drv) __kz_trap_gemdos_w(1, 0x0E, (drv))
#define Cconos() ((short)__kz_trap_gemdos_v(1, 0x10))
#define Cprnos() ((short)__kz_trap_gemdos_v(1, 0x11))
#define Cauxis() ((short)__kz_trap_gemdos_v(1, 0x12))
#define Cauxos() ((short)__kz_trap_gemdos_v(1, 0x13))
#define Maddalt(start, size) __kz_trap_gemdos_ll(1, 0x14, (start), (size))
#define Dgetdrv() ((short)__kz_trap_gemdos_v(1, 0x19))
#define Fsetdta(dta) ((void)__kz_trap_gemdos_l(1, 0x1A, (dta)))
/* Super(0L) enters supervisor mode and returns the old supervisor stack pointer. Pass that value
   to a second Super to return to user mode before the program ends. */
#define Super(stack) __kz_trap_gemdos_l(1, 0x20, (stack))
#define Tgetdate() ((unsigned short)__kz_trap_gemdos_v(1, 0x2A))
#define Tsetdate(date) __kz_trap_gemdos_w(1, 0x2B, (date))
#define Tgettime() ((unsigned short)__kz_trap_gemdos_v(1, 0x2C))
#define Tsettime(time) __kz_trap_gemdos_w(1, 0x2D, (time))
#define Fgetdta() ((_DTA*)__kz_trap_gemdos_v(1, 0x2F))
/* The major version is in the low byte: 0x1500 is 0.21. */
#define Sversion() ((unsigned short)__kz_trap_gemdos_v(1, 0x30))
#define Ptermres(keep, ret) ((void)__kz_trap_gemdos_lw(1, 0x31, (keep), (ret)))
#define Dfree(buf, drv) __kz_trap_gemdos_lw(1, 0x36, (buf), (drv))
#define Dcreate(path) __kz_trap_gemdos_l(1, 0x39, (path))
#define Ddelete(path) __kz_trap_gemdos_l(1, 0x3A, (path))
#define Dsetpath(path) __kz_trap_gemdos_l(1, 0x3B, (path))
#define Fcreate(name, attr) __kz_trap_gemdos_lw(1, 0x3C, (name), (attr))
#define Fopen(name, mode) __kz_trap_gemdos_lw(1, 0x3D, (name), (mode))
#define Fclose(handle) __kz_trap_gemdos_w(1, 0x3E, (handle))
/* Returns the bytes read, fewer than count at the end of the file, or a negative error code. Keep
   the result as a long, since counts can exceed a word. */
#define Fread(handle, count, buf) __kz_trap_gemdos_wll(1, 0x3F, (handle), (count), (buf))
/* A result smaller than count, though not negative, usually means that the disk is full. */
#define Fwrite(handle, count, buf) __kz_trap_gemdos_wll(1, 0x40, (handle), (count), (buf))
#define Fdelete(name) __kz_trap_gemdos_l(1, 0x41, (name))
/* Unlike lseek, the offset comes first and the handle second. */
#define Fseek(offset, handle, mode) __kz_trap_gemdos_lww(1, 0x42, (offset), (handle), (mode))
#define Fattrib(name, flag, attr) __kz_trap_gemdos_lww(1, 0x43, (name), (flag), (attr))
#define Mxalloc(amount, mode) ((void*)__kz_trap_gemdos_lw(1, 0x44, (amount), (mode)))
#define Fdup(handle) __kz_trap_gemdos_w(1, 0x45, (handle))
#define Fforce(std, handle) __kz_trap_gemdos_ww(1, 0x46, (std), (handle))
#define Dgetpath(buf, drv) __kz_trap_gemdos_lw(1, 0x47, (buf), (drv))
/* An amount of -1L allocates nothing and returns the size of the largest free block instead, which
   must then be cast back from the pointer type. A null result means there was not enough memory. */
#define Malloc(amount) ((void*)__kz_trap_gemdos_l(1, 0x48, (amount)))
#define Mfree(block) __kz_trap_gemdos_l(1, 0x49, (block))
/* The first argument is a reserved word and must be 0, as in Frename. */
#define Mshrink(zero, block, size) __kz_trap_gemdos_wll(1, 0x4A, (zero), (block), (size))
#define Pexec(mode, name, cmdline, env) __kz_trap_gemdos_wlll(1, 0x4B, (mode), (name), (cmdline), (env))
#define Pterm(ret) ((void)__kz_trap_gemdos_w(1, 0x4C, (ret)))
/* Writes the match into the current DTA, so call Fsetdta first. Fsnext continues from that same
   DTA until it returns a negative value. */
#define Fsfirst(name, attr) __kz_trap_gemdos_lw(1, 0x4E, (name), (attr))
#define Fsnext() __kz_trap_gemdos_v(1, 0x4F)
#define Frename(zero, oldname, newname) __kz_trap_gemdos_wll(1, 0x56, (zero), (oldname), (newname))
#define Fdatime(timeptr, handle, flag) __kz_trap_gemdos_lww(1, 0x57, (timeptr), (handle), (flag))

#endif
