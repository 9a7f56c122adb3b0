//! purec
/*
 * Desktop accessory skeleton in the style of an old Atari compiler:
 * old-style definitions, register variables, cdecl and pascal callbacks,
 * opcode-word and assembly-text trap bindings, __reg parameters and the
 * calling-convention pragmas.
 */

#pragma default_calling_convention(push, __fastcall)

typedef unsigned char  UBYTE;
typedef unsigned int   UWORD;
typedef int            WORD;
typedef long           LONG;
typedef unsigned long  ULONG;
typedef void          *VOIDP;

#define NULL ((void *)0)
#define MU_KEYBD  0x0001
#define MU_BUTTON 0x0002
#define MU_MESAG  0x0010
#define MU_TIMER  0x0020
#define AC_OPEN   40
#define AC_CLOSE  41
#define WM_REDRAW 20
#define WM_CLOSED 22

typedef struct {
  WORD x, y, w, h;
} GRECT;

// All AES calls share one block of this type, so values left by one call last only until the next
// overwrites them.
typedef struct {
  WORD contrl[15];
  WORD global[15];
  WORD intin[132];
  WORD intout[140];
  VOIDP addrin[16];
  VOIDP addrout[16];
} AESPB_DATA;

typedef struct objc {
  WORD next, head, tail;
  UWORD type, flags, state;
  LONG spec;
  WORD x, y, width, height;
} OBJECT;

/* Trap bindings written as opcode words. */
long gemdos_trap(void) 0x4e41;
long bios_trap(void) 0x4e4d;
long xbios_trap(void) 0x4e4e;
void aes_trap(void) 0x303c, 0x00c8, 0x4e42;

/* Register-parameter bindings with assembly bodies. */
long Cconws(__reg("a0") const char *text) = "\tmove.l a0,-(sp)\n\tmove.w #9,-(sp)\n\ttrap #1\n\taddq.l #6,sp\n";
long Crawcin(void) = "\tmove.w #7,-(sp)\n\ttrap #1\n\taddq.l #2,sp\n";
// Arguments are pushed in reverse with the function number last, and the caller then removes the
// three words, six bytes.
WORD Setcolor(__reg("d0") WORD index, __reg("d1") WORD color) =
    "\tmove.w d1,-(sp)\n"
    "\tmove.w d0,-(sp)\n"
    "\tmove.w #7,-(sp)\n"
    "\ttrap #14\n"
    "\taddq.l #6,sp\n";

#pragma default_calling_convention(pop)

static AESPB_DATA aes;
static WORD ap_id;
static WORD menu_id;
// Negative means closed; the timer branch draws only while this is zero or more.
static WORD window = -1;
static GRECT work;
static char title[] = "  Clock  ";
static int ticks;

/* Old-style helpers. */
static int min(a, b)
int a, b;
{
  return a < b ? a : b;
}

static int max(a, b)
int a, b;
{
  return a > b ? a : b;
}

// Stores the overlap in r2 and returns whether it has any area; r2 is overwritten even if there is
// none. For x 0, w 10 against x 5, w 10 the result is x 5, w 5.
static int rc_intersect(r1, r2)
register GRECT *r1, *r2;
{
  register int tx, ty, tw, th;

  // tw and th hold the right and bottom edges until the widths are stored, which is why the final
  // test compares them with tx and ty.
  tw = min(r2->x + r2->w, r1->x + r1->w);
  th = min(r2->y + r2->h, r1->y + r1->h);
  tx = max(r2->x, r1->x);
  ty = max(r2->y, r1->y);
  r2->x = tx;
  r2->y = ty;
  r2->w = tw - tx;
  r2->h = th - ty;
  return tw > tx && th > ty;
}

static void copy_words(dst, src, n)
WORD *dst;
WORD *src;
int n;
{
  while (n-- > 0)
    *dst++ = *src++;
}

static long string_length(s)
char *s;
{
  register char *p = s;
  while (*p)
    p++;
  return p - s;
}

/* A cdecl callback table as the old libraries expected it. */
typedef WORD cdecl (*HANDLER)(WORD msg[8]);

static WORD cdecl on_redraw(WORD msg[8]);
static WORD cdecl on_closed(WORD msg[8]);

static struct {
  WORD message;
  HANDLER handler;
} handlers[] = {
  { WM_REDRAW, on_redraw },
  { WM_CLOSED, on_closed },
  { 0, 0 }
};

// Callers must fill intin and addrin beforehand; only the control words are set here. The result
// is the first output word.
static WORD aes_call(op, n_in, n_out)
int op, n_in, n_out;
{
  aes.contrl[0] = op;
  aes.contrl[1] = n_in;
  aes.contrl[2] = n_out;
  aes.contrl[3] = 0;
  aes.contrl[4] = 0;
  aes_trap();
  return aes.intout[0];
}

static WORD appl_init(void) { return aes_call(10, 0, 1); }

static WORD menu_register(id, name)
WORD id;
char *name;
{
  aes.intin[0] = id;
  aes.addrin[0] = name;
  return aes_call(35, 1, 1);
}

static WORD evnt_multi(flags, msg, ms)
WORD flags;
WORD *msg;
LONG ms;
{
  aes.intin[0] = flags;
  // The interval is split into low and high words: 70000 goes in as 4464 and 1.
  aes.intin[14] = (WORD)(ms & 0xFFFF);
  aes.intin[15] = (WORD)(ms >> 16);
  aes.addrin[0] = msg;
  return aes_call(25, 16, 7);
}

static void wind_update(on)
int on;
{
  aes.intin[0] = on ? 1 : 0;
  aes_call(107, 1, 1);
}

static void draw_clock(clip)
GRECT *clip;
{
  GRECT r;
  int h, m, s;
  // Fifty ticks count as one second, so 183000 ticks are 3660 seconds and show as 01:01.
  long t = ticks / 50;

  // Works on a copy, because rc_intersect overwrites its second argument and work must keep the
  // full area.
  r = work;
  if (!rc_intersect(clip, &r))
    return;
  s = (int)(t % 60);
  m = (int)((t / 60) % 60);
  h = (int)((t / 3600) % 24);
  // The five characters at indexes 2 to 6 replace the word in title, leaving the spaces and the
  // terminator alone.
  title[2] = (char)('0' + h / 10);
  title[3] = (char)('0' + h % 10);
  title[4] = ':';
  title[5] = (char)('0' + m / 10);
  title[6] = (char)('0' + m % 10 + (s & 1 ? 0 : 0));
}

static WORD cdecl on_redraw(msg)
WORD msg[8];
{
  GRECT clip;
  clip.x = msg[4];
  clip.y = msg[5];
  clip.w = msg[6];
  clip.h = msg[7];
  // The update lock has to be released after drawing, so a return added between the two calls must
  // also release it.
  wind_update(1);
  draw_clock(&clip);
  wind_update(0);
  return 1;
}

static WORD cdecl on_closed(msg)
WORD msg[8];
{
  (void)msg;
  window = -1;
  return 0;
}

// The handler table is searched first and ends at a null handler; accessory open and close are
// considered only when no entry matches.
static void dispatch(msg)
WORD *msg;
{
  register int i;
  for (i = 0; handlers[i].handler; i++) {
    if (handlers[i].message == msg[0]) {
      handlers[i].handler(msg);
      return;
    }
  }
  if (msg[0] == AC_OPEN)
    window = 1;
  else if (msg[0] == AC_CLOSE)
    window = -1;
}

/* Interrupt-level counter, bound by the startup code. */
void __interrupt vbl_handler(void)
{
  ticks++;
}

void pascal pascal_style(int a, int b);

int __saveds __stdargs accessory_entry(void)
{
  WORD msg[8];
  WORD event;

  ap_id = appl_init();
  // Registration needs the id from appl_init, so the order of these two calls matters.
  menu_id = menu_register(ap_id, title);
  Cconws("clock installed\r\n");
  for (;;) {
    event = evnt_multi(MU_MESAG | MU_TIMER, msg, 1000L);
    // One wake-up can report a message and the timer together, hence two separate tests.
    if (event & MU_MESAG)
      dispatch(msg);
    if (event & MU_TIMER && window >= 0) {
      GRECT all;
      all = work;
      draw_clock(&all);
    }
  }
  return 0;
}

#pragma default_calling_convention(stdargs)
long far_call(long a, long b);
#pragma default_calling_convention(default)

/* Packed structures for a file header written by the old tools. */
#pragma pack(2)
struct prg_header {
  // Two-byte packing puts text at offset 2, directly after magic, and makes the header 28 bytes
  // long.
  UWORD magic;
  ULONG text;
  ULONG data;
  ULONG bss;
  ULONG syms;
  ULONG reserved;
  ULONG flags;
  UWORD absflag;
};
#pragma pack()

static int header_ok(h)
struct prg_header *h;
{
  return h->magic == 0x601A && (h->text & 1) == 0 && (h->data & 1) == 0;
}

int check_header(buf, len)
UBYTE *buf;
long len;
{
  // The length is checked before the cast, so header_ok does not read beyond a short buffer.
  if (len < (long)sizeof(struct prg_header))
    return 0;
  return header_ok((struct prg_header *)buf);
}
