/* da-zo: linea.h */

#ifndef _LINEA_H
#define _LINEA_H

/* Line-A: the 68000 opcodes 0xA000 to 0xA00F call the graphics primitives
   of the TOS ROM. */
#define LA_INIT 0xA000
/* The low digit of each opcode matches the linea function of the same hex digit. The processor
   takes an exception on these opcodes, and the ROM handler dispatches on them. */
#define LA_PUTPIXEL 0xA001
#define LA_GETPIXEL 0xA002
#define LA_ARBLINE 0xA003
#define LA_HLINE 0xA004
#define LA_FILLRECT 0xA005
#define LA_FILLPOLY 0xA006
#define LA_BITBLT 0xA007
#define LA_TEXTBLT 0xA008
#define LA_SHOWMOUSE 0xA009
#define LA_HIDEMOUSE 0xA00A
#define LA_TRANSMOUSE 0xA00B
#define LA_UNDRAWSPRITE 0xA00C
#define LA_DRAWSPRITE 0xA00D
#define LA_COPYRASTER 0xA00E
#define LA_SEEDFILL 0xA00F

/* A system font header. */
typedef struct _fonthdr {
  short font_id;
  short point;
  char name[32];
  /* Glyphs are indexed by character code minus first_ade; codes outside first_ade to last_ade have
     none. */
  unsigned short first_ade;
  unsigned short last_ade;
  unsigned short top;
  unsigned short ascent;
  unsigned short half;
  unsigned short descent;
  unsigned short bottom;
  unsigned short max_char_width;
  unsigned short max_cell_width;
  unsigned short left_offset;
  unsigned short right_offset;
  unsigned short thicken;
  unsigned short ul_size;
  unsigned short lighten;
  unsigned short skew;
  unsigned short flags;
  unsigned char* hor_table;
  /* Holds pixel columns into the font image, with one extra entry at the end: a glyph's width is
     the next offset minus its own, so 16 and 24 mean 8 pixels. */
  unsigned short* off_table;
  unsigned short* dat_table;
  /* Bytes per row of the font image, in which all glyphs lie side by side. */
  unsigned short form_width;
  unsigned short form_height;
  struct _fonthdr* next_font;
} __FONT;

/* The Line-A variable block returned by LA_INIT (in a0). */
typedef struct {
  /* The ROM fixes the order and size of these fields, so none may be moved, widened or removed. */
  short planes;
  short lin_wr;
  short* contrl;
  short* intin;
  short* ptsin;
  short* intout;
  short* ptsout;
  short fg_bp_1;
  short fg_bp_2;
  short fg_bp_3;
  short fg_bp_4;
  short lstlin;
  unsigned short ln_mask;
  /* 0 replaces, 1 is transparent, 2 is XOR, 3 is inverse transparent. */
  short wrt_mode;
  short x1, y1, x2, y2;
  short* patptr;
  short patmsk;
  short multifill;
  short clip;
  short xmn_clip, ymn_clip, xmx_clip, ymx_clip;
  short xacc_dda;
  short dda_inc;
  short t_sclsts;
  short mono_status;
  short sourcex, sourcey;
  short destx, desty;
  short delx, dely;
  __FONT* fbase;
  short fwidth;
  short style;
  short litemask;
  short skewmask;
  short weight;
  short r_off, l_off;
  short scale;
  short chup;
  short text_fg;
  short* scrtchp;
  short scrpt2;
  short text_bg;
  short copy_tran;
  /* Polled during a seed fill; a nonzero result stops it. */
  short (*fill_abort)(void);
} __LINEA;

/* The three pointers LA_INIT returns: the variables, the font table and
   the function table. */
extern __LINEA* __aline;
extern __FONT** __fonts;
extern void (**__funcs)(void);

void linea0(void);
void linea1(void);
short linea2(void);
/* Draws from x1, y1 to x2, y2 of the variable block, so set those, the colour planes, ln_mask and
   wrt_mode first. */
void linea3(void);
void linea4(void);
void linea5(void);
void linea6(void);
void linea7(void* bitblt);
void linea8(void);
void linea9(void);
void lineaa(void);
void lineab(void);
/* Takes the buffer in which linead saved the background. Undraw overlapping sprites in reverse
   order of drawing, or stale background returns. */
void lineac(void* buffer);
void linead(short x, short y, void* sprite, void* buffer);
void lineae(void);
void lineaf(void);

#endif
