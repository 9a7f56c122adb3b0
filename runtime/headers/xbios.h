/* da-zo: xbios.h */

#ifndef _XBIOS_H
#define _XBIOS_H

/* XBIOS (trap #14). */

/* Screen modes of Getrez and Setscreen. */
#define ST_LOW 0
#define ST_MEDIUM 1
#define ST_HIGH 2
#define TT_MEDIUM 4
#define TT_HIGH 6
#define TT_LOW 7

/* Iorec devices and record. */
#define IO_SERIAL 0
#define IO_KEYBOARD 1
#define IO_MIDI 2
/* A ring buffer shared with the interrupt handlers. Head and tail are volatile because they move
   behind the program's back: a loop waiting for input must reload them each time. The buffer is
   empty when the two are equal. */
typedef struct {
  void* ibuf;
  short ibufsiz;
  volatile short ibufhd;
  volatile short ibuftl;
  short ibuflow;
  short ibufhi;
} _IOREC;
#define IOREC _IOREC

/* Keytbl's result: the three key maps. */
typedef struct {
  char* unshift;
  char* shift;
  char* capslock;
} _KEYTAB;
#define KEYTAB _KEYTAB

/* Kbdvbase's result: the keyboard vectors. */
typedef struct {
  /* Kbdvbase returns the system's live table, so storing into a field installs a handler at once.
     Save the old pointer first and put it back before the program ends. The vectors declared with
     a pointer parameter get the address of the received packet. */
  void (*midivec)(void);
  void (*vkbderr)(void);
  void (*vmiderr)(void);
  void (*statvec)(void*);
  void (*mousevec)(void*);
  void (*clockvec)(void*);
  void (*joyvec)(void*);
  void (*midisys)(void);
  void (*ikbdsys)(void);
} _KBDVECS;
#define KBDVECS _KBDVECS

/* Initmous parameter block. */
typedef struct {
  /* The layout is fixed by the system: four single bytes fill offsets 0 to 3, so xmax falls on
     offset 4 without padding and the block is 12 bytes long. */
  char topmode;
  char buttons;
  char xparam;
  char yparam;
  short xmax;
  short ymax;
  short xinitial;
  short yinitial;
} _PARAM;

/* Prtblk parameter block. */
typedef struct {
  void* pb_scrptr;
  short pb_offset;
  short pb_width;
  short pb_height;
  short pb_left;
  short pb_right;
  short pb_screz;
  short pb_prrez;
  /* Lies at offset 18, after one pointer and seven words. This holds only with the 68000's usual
     2-byte alignment of pointers; 4-byte alignment would insert two bytes and shift the rest of
     the block. */
  void* pb_colptr;
  short pb_prtype;
  short pb_prport;
  void* pb_mask;
} _PBDEF;
#define PBDEF _PBDEF

/* Cursconf functions. */
#define CURS_HIDE 0
#define CURS_SHOW 1
#define CURS_BLINK 2
#define CURS_NOBLINK 3
#define CURS_SETRATE 4
#define CURS_GETRATE 5

#ifndef _KZ_TRAPS_XBIOS
#define _KZ_TRAPS_XBIOS
/* Pattern of all the trap macros: push the arguments, push the function number, trap, then drop
   what was pushed, since the caller cleans the stack. The result comes back in d0. The clobber
   list names the other registers the system may change, and "memory" makes the compiler finish
   pending stores before the trap and reload afterwards. The "i" constraint means n must be a
   compile-time constant. */
#define __kz_trap_xbios_v(t, n) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %1,-(sp)\n\ttrap #14\n\tlea 2(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Arguments are pushed last to first, so the function number ends up on top. The lea must match
   the pushes: 4 bytes for the long and 2 for the number make 6. The macro parameter a0 is not the
   register; names inside the quoted strings are not replaced. */
#define __kz_trap_xbios_l(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_lll(t, n, a0, a1, a2) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 14(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)), "r"((long)(a2)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The letters after xbios_ give the argument sizes in order, l for long and w for word. Here 4 + 4
   + 2 and the function number's 2 make 12. A wrong size would shift the arguments that follow it. */
#define __kz_trap_xbios_llw(t, n, a0, a1, a2) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 12(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)), "r"((short)(a2)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_llww(t, n, a0, a1, a2, a3) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %5,-(sp)\n\tmove.w %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 14(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)), "r"((short)(a2)), "r"((short)(a3)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Five words, two longs and the number: 10 + 8 + 2 = 20 bytes to drop. Each of the seven operands
   may need a register of its own outside the five clobbered ones. */
#define __kz_trap_xbios_llwwwww(t, n, a0, a1, a2, a3, a4, a5, a6) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %8,-(sp)\n\tmove.w %7,-(sp)\n\tmove.w %6,-(sp)\n\tmove.w %5,-(sp)\n\tmove.w %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 20(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)), "r"((short)(a2)), "r"((short)(a3)), "r"((short)(a4)), "r"((short)(a5)), "r"((short)(a6)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* Two word arguments pushed one after the other are pushed as one long
   (the first in its high word), so that no binding needs more registers
   than the trap's clobbers leave. */
#define __kz_words(hi, lo) \
  ((long)(((unsigned long)(unsigned short)(hi) << 16) | (unsigned short)(lo)))
/* Nine arguments fit in seven operands because a2/a3 and a4/a5 travel as pairs. The 68000 is
   big-endian, so one long push leaves the same bytes as two word pushes: track 79 and side 1
   become 0x004F0001, with 79 at the lower address. The stack still holds 26 bytes: three longs,
   six words and the number. */
#define __kz_trap_xbios_llwwwwwlw(t, n, a0, a1, a2, a3, a4, a5, a6, a7, a8) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %8,-(sp)\n\tmove.l %7,-(sp)\n\tmove.w %6,-(sp)\n\tmove.l %5,-(sp)\n\tmove.l %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 26(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((long)(a0)), "r"((long)(a1)), "r"(__kz_words(a2, a3)), "r"(__kz_words(a4, a5)), "r"((short)(a6)), "r"((long)(a7)), "r"((short)(a8)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
/* The cast to short keeps the low 16 bits, so -1 arrives as 0xFFFF. */
#define __kz_trap_xbios_w(t, n, a0) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 4(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_wl(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 8(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_wll(t, n, a0, a1, a2) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %4,-(sp)\n\tmove.l %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 12(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((long)(a1)), "r"((long)(a2)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_ww(t, n, a0, a1) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 6(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((short)(a1)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_wwwl(t, n, a0, a1, a2, a3) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.l %5,-(sp)\n\tmove.w %4,-(sp)\n\tmove.w %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 12(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((short)(a1)), "r"((short)(a2)), "r"((long)(a3)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#define __kz_trap_xbios_wwwwww(t, n, a0, a1, a2, a3, a4, a5) \
  __extension__({ \
    register long __kz_r __asm__("d0"); \
    __asm__ __volatile__("move.w %7,-(sp)\n\tmove.w %6,-(sp)\n\tmove.w %5,-(sp)\n\tmove.w %4,-(sp)\n\tmove.w %3,-(sp)\n\tmove.w %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #14\n\tlea 14(sp),sp" \
                         : "=r"(__kz_r) \
                         : "i"(n), "r"((short)(a0)), "r"((short)(a1)), "r"((short)(a2)), "r"((short)(a3)), "r"((short)(a4)), "r"((short)(a5)) \
                         : "d1", "d2", "a0", "a1", "a2", "cc", "memory"); \
    __kz_r; \
  })
#endif

#define Initmous(type, param, vec) ((void)__kz_trap_xbios_wll(14, 0x00, (type), (param), (vec)))
#define Ssbrk(count) ((void*)__kz_trap_xbios_w(14, 0x01, (count)))
#define Physbase() ((void*)__kz_trap_xbios_v(14, 0x02))
#define Logbase() ((void*)__kz_trap_xbios_v(14, 0x03))
#define Getrez() ((short)__kz_trap_xbios_v(14, 0x04))
/* Passing -1 for an argument leaves that setting alone. To flip between two screens, pass the new
   drawing page, the finished page and -1, then call Vsync so that drawing doesn't start on a page
   still being shown. */
#define Setscreen(log, phys, rez) ((void)__kz_trap_xbios_llw(14, 0x05, (log), (phys), (rez)))
/* The colours are loaded at the next vertical blank, not during the call, so the array of 16 words
   must stay valid until then. */
#define Setpalette(palette) ((void)__kz_trap_xbios_l(14, 0x06, (palette)))
/* Returns the previous colour; a negative color only reads the entry. */
#define Setcolor(colornum, color) ((short)__kz_trap_xbios_ww(14, 0x07, (colornum), (color)))
/* Sectors count from 1 and tracks from 0, and sector comes before track in the list. The buffer
   must hold count * 512 bytes: 4608 for 9 sectors. */
#define Floprd(buf, filler, dev, sector, track, side, count) ((short)__kz_trap_xbios_llwwwww(14, 0x08, (buf), (filler), (dev), (sector), (track), (side), (count)))
#define Flopwr(buf, filler, dev, sector, track, side, count) ((short)__kz_trap_xbios_llwwwww(14, 0x09, (buf), (filler), (dev), (sector), (track), (side), (count)))
#define Flopfmt(buf, filler, dev, spt, track, side, interleave, magic, virgin) ((short)__kz_trap_xbios_llwwwwwlw(14, 0x0A, (buf), (filler), (dev), (spt), (track), (side), (interleave), (magic), (virgin)))
/* count is one less than the number of bytes sent, so a 3-byte message passes 2. Ikbdws counts the
   same way. */
#define Midiws(count, ptr) ((void)__kz_trap_xbios_wl(14, 0x0C, (count), (ptr)))
#define Mfpint(number, vec) ((void)__kz_trap_xbios_wl(14, 0x0D, (number), (vec)))
#define Iorec(dev) ((_IOREC*)__kz_trap_xbios_w(14, 0x0E, (dev)))
#define Rsconf(baud, ctrl, ucr, rsr, tsr, scr) __kz_trap_xbios_wwwwww(14, 0x0F, (baud), (ctrl), (ucr), (rsr), (tsr), (scr))
/* Passing -1 for a map keeps the current one, so three times -1L just fetches the table. */
#define Keytbl(unshift, shift, capslock) ((_KEYTAB*)__kz_trap_xbios_lll(14, 0x10, (unshift), (shift), (capslock)))
#define Random() __kz_trap_xbios_v(14, 0x11)
#define Protobt(buf, serialno, disktype, execflag) ((void)__kz_trap_xbios_llww(14, 0x12, (buf), (serialno), (disktype), (execflag)))
#define Flopver(buf, filler, dev, sector, track, side, count) ((short)__kz_trap_xbios_llwwwww(14, 0x13, (buf), (filler), (dev), (sector), (track), (side), (count)))
#define Scrdmp() ((void)__kz_trap_xbios_v(14, 0x14))
#define Cursconf(func, rate) ((short)__kz_trap_xbios_ww(14, 0x15, (func), (rate)))
#define Settime(time) ((void)__kz_trap_xbios_l(14, 0x16, (time)))
/* Date in the high word, time in the low one. The unsigned cast matters from 2044 on, when the
   year field (64 << 9) sets the top bit and a signed shift right would bring in ones. */
#define Gettime() ((unsigned long)__kz_trap_xbios_v(14, 0x17))
#define Bioskeys() ((void)__kz_trap_xbios_v(14, 0x18))
#define Ikbdws(count, ptr) ((void)__kz_trap_xbios_wl(14, 0x19, (count), (ptr)))
#define Jdisint(number) ((void)__kz_trap_xbios_w(14, 0x1A, (number)))
#define Jenabint(number) ((void)__kz_trap_xbios_w(14, 0x1B, (number)))
/* Adding 0x80 to regno writes the register, otherwise it is read: 0x87 writes register 7. Mask the
   result with 0xFF where char is signed, or 0xFF reads as -1. */
#define Giaccess(data, regno) ((char)__kz_trap_xbios_ww(14, 0x1C, (data), (regno)))
#define Offgibit(bitno) ((void)__kz_trap_xbios_w(14, 0x1D, (bitno)))
#define Ongibit(bitno) ((void)__kz_trap_xbios_w(14, 0x1E, (bitno)))
#define Xbtimer(timer, control, data, vec) ((void)__kz_trap_xbios_wwwl(14, 0x1F, (timer), (control), (data), (vec)))
/* Returns at once while the sound is played from an interrupt, so the command buffer must outlive
   the call; a local array may be gone too early. */
#define Dosound(buf) ((void)__kz_trap_xbios_l(14, 0x20, (buf)))
#define Setprt(config) ((short)__kz_trap_xbios_w(14, 0x21, (config)))
#define Kbdvbase() ((_KBDVECS*)__kz_trap_xbios_v(14, 0x22))
#define Kbrate(initial, repeat) ((short)__kz_trap_xbios_ww(14, 0x23, (initial), (repeat)))
#define Prtblk(par) ((short)__kz_trap_xbios_l(14, 0x24, (par)))
#define Vsync() ((void)__kz_trap_xbios_v(14, 0x25))
/* Runs func in supervisor mode and hands back what it leaves in d0. func gets no arguments, so it
   must take its input from static data. */
#define Supexec(func) __kz_trap_xbios_l(14, 0x26, (func))
#define Puntaes() ((void)__kz_trap_xbios_v(14, 0x27))
#define Blitmode(mode) ((short)__kz_trap_xbios_w(14, 0x40, (mode)))

#endif
