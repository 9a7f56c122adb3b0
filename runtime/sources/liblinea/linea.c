/* linea.o of liblinea.a: simple drawing through the Line-A traps. The
   Line-A variables sit at the address $A000 returns in a0; the calls below
   fill the ones a trap reads (the INTIN and PTSIN arrays behind the
   pointers at 8 and 12, the colour planes from 24, line mask and writing
   mode at 34 and 36, the corners from 38, the fill pattern from 46) and
   then execute the trap. */

static char* vars;
static short solid = -1;

#define WORD(off) (*(short*)(vars + (off)))
#define PTR(off) (*(short**)(vars + (off)))

void* linea_init(void) {
  register char* base __asm__("a0");
  __asm__ __volatile__("dc.w $A000" : "=r"(base) : : "d0", "d1", "d2", "a1", "a2", "cc", "memory");
  vars = base;
  return base;
}

static void colour(short color) {
  short plane;
  for (plane = 0; plane < 4; ++plane) WORD(24 + 2 * plane) = (short)((color >> plane) & 1);
}

static void corners(short x1, short y1, short x2, short y2) {
  WORD(38) = x1;
  WORD(40) = y1;
  WORD(42) = x2;
  WORD(44) = y2;
}

#define TRAP(op) __asm__ __volatile__("dc.w " op : : : "d0", "d1", "d2", "a0", "a1", "a2", "cc", "memory")

void linea_put_pixel(short x, short y, short color) {
  PTR(8)[0] = color;
  PTR(12)[0] = x;
  PTR(12)[1] = y;
  TRAP("$A001");
}

short linea_get_pixel(short x, short y) {
  register short result __asm__("d0");
  PTR(12)[0] = x;
  PTR(12)[1] = y;
  __asm__ __volatile__("dc.w $A002" : "=r"(result) : : "d1", "d2", "a0", "a1", "a2", "cc", "memory");
  return result;
}

void linea_line(short x1, short y1, short x2, short y2, short color) {
  colour(color);
  corners(x1, y1, x2, y2);
  WORD(32) = -1; /* the last pixel too */
  WORD(34) = -1; /* a solid line */
  WORD(36) = 0;  /* replace */
  TRAP("$A003");
}

void linea_hline(short x1, short x2, short y, short color) {
  colour(color);
  corners(x1, y, x2, y);
  WORD(36) = 0;
  PTR(46) = &solid;
  WORD(50) = 0;
  WORD(52) = 0;
  TRAP("$A004");
}

void linea_rect(short x1, short y1, short x2, short y2, short color) {
  colour(color);
  corners(x1, y1, x2, y2);
  WORD(36) = 0;
  PTR(46) = &solid;
  WORD(50) = 0;
  WORD(52) = 0;
  WORD(54) = 0; /* no clipping */
  TRAP("$A005");
}

void linea_show_mouse(void) {
  PTR(8)[0] = 0;
  TRAP("$A009");
}

void linea_hide_mouse(void) { TRAP("$A00A"); }
