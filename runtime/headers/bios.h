/* da-zo: bios.h */

#ifndef _BIOS_H
#define _BIOS_H

/* BIOS (trap #13). */

/* Devices of Bconin, Bconout, Bconstat and Bcostat. */
#define DEV_PRINTER 0
#define DEV_AUX 1
#define DEV_CONSOLE 2
#define DEV_MIDI 3
#define DEV_IKBD 4
#define DEV_RAW 5
#define _PRT DEV_PRINTER
#define _AUX DEV_AUX
#define _CON DEV_CONSOLE
#define _MIDI DEV_MIDI
#define _IKBD DEV_IKBD
#define _RAWCON DEV_RAW

/* Rwabs flags. */
#define RW_READ 0
/* The flags are bits and combine with |: RW_WRITE | RW_NOMEDIACH is 3. Reading is the absence of
   RW_WRITE, so it cannot be tested with &. */
#define RW_WRITE 1
#define RW_NOMEDIACH 2
#define RW_NORETRIES 4
#define RW_NOTRANSLATE 8

/* Mediach results. */
#define MED_NOCHANGE 0
#define MED_UNKNOWN 1
#define MED_CHANGED 2

/* Kbshift bits. */
#define K_RSHIFT 0x01
/* One bit for each key, so several can be set at once: left shift with control gives 0x06. */
#define K_LSHIFT 0x02
#define K_CTRL 0x04
#define K_ALT 0x08
#define K_CAPSLOCK 0x10
#define K_CLRHOME 0x20
#define K_INSERT 0x40

/* BIOS parameter block of a drive. */
typedef struct {
  /* Getbpb returns a pointer to this block in the BIOS's own layout, nine 16-bit words or 18
     bytes, so the order and width of the fields must stay. */
  short recsiz;
  short clsiz;
  short clsizb;
  short rdlen;
  short fsiz;
  short fatrec;
  short datrec;
  short numcl;
  short bflags;
} _BPB;
#define BPB _BPB

/* Memory descriptors and the memory parameter block of Getmpb. */
typedef struct _md {
  struct _md* m_link;
  void* m_start;
  long m_length;
  void* m_own;
} _MD;
#define MD _MD
typedef struct {
  _MD* mp_mfl;
  _MD* mp_mal;
  _MD* mp_rover;
} _MPB;
#define MPB _MPB

#ifndef _KZ_TRAPS_BIOS
#define _KZ_TRAPS_BIOS
/* The function number is pushed as a word, the trap taken, and lea drops the 2 bytes again; the
   result comes back in d0. The number must be a compile-time constant for the "i" operand. The
   call may change d1, d2 and a0 to a2 and may write through pointers, hence the clobber list with
   "memory". */
#define __kz_trap_bios_v(t, n) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %1,-(sp)\n\ttrap #13\n\tlea 2(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Arguments go on the stack last first, with the function number on top. The cleanup is the sum of
   the pushes, here 4 + 2 = 6. Operands sit in registers because the pushes move sp under any
   stack-relative address. */
#define __kz_trap_bios_l(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #13\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The argument is cut to 16 bits before its push; 2 + 2 = 4 bytes are dropped afterwards. */
#define __kz_trap_bios_w(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #13\n\tlea 4(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_bios_wl(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #13\n\tlea 8(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Pushed from a4 down to a0, then the number: 2 + 2 + 2 + 4 + 2 + 2 = 14 bytes to drop. */
#define __kz_trap_bios_wlwww(t, n, a0, a1, a2, a3, a4) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %6,-(sp)\n\tmove.w %5,-(sp)\n\tmove.w %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #13\n\tlea 14(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)), "r"((short)(a2)), "r"((short)(a3)), "r"((short)(a4)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_bios_ww(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #13\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((short)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#endif

#define Getmpb(mpb) ((void)__kz_trap_bios_l(13, 0x00, (mpb)))
#define Bconstat(dev) ((short)__kz_trap_bios_w(13, 0x01, (dev)))
/* The full long is kept, since for the console the upper word carries the key's scan code beside
   the character in the low byte. */
#define Bconin(dev) __kz_trap_bios_w(13, 0x02, (dev))
#define Bconout(dev, c) __kz_trap_bios_ww(13, 0x03, (dev), (c))
/* The count and the record number travel as 16-bit words, so record 65536 would arrive as 0. */
#define Rwabs(rwflag, buf, count, recno, dev) __kz_trap_bios_wlwww(13, 0x04, (rwflag), (buf), (count), (recno), (dev))
/* Gives back the previous vector, which a caller needs to restore it later. */
#define Setexc(vecnum, vec) ((void*)__kz_trap_bios_wl(13, 0x05, (vecnum), (vec)))
#define Tickcal() __kz_trap_bios_v(13, 0x06)
#define Getbpb(dev) ((_BPB*)__kz_trap_bios_w(13, 0x07, (dev)))
#define Bcostat(dev) ((short)__kz_trap_bios_w(13, 0x08, (dev)))
#define Mediach(dev) ((short)__kz_trap_bios_w(13, 0x09, (dev)))
/* One bit for each drive from A upwards, so drive C is bit 2, value 4. */
#define Drvmap() ((unsigned long)__kz_trap_bios_v(13, 0x0A))
#define Kbshift(mode) __kz_trap_bios_w(13, 0x0B, (mode))

#endif
