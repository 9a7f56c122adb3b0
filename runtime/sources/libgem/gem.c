/* gem.o of libgem.a: the AES and VDI bindings over _aes and _vdi. Every
   AES call fills the control array (opcode, then the counts of intin,
   intout, addrin and addrout words), its inputs, and traps with the given
   global array (a null pointer selects the library's own); every VDI call
   fills contrl (opcode, ptsin count, intin count, subfunction, handle). */
#include <gem.h>
#include <stddef.h>

/* Both entries take a table of array addresses, six for the AES and five for the VDI, in the order
   aes() and vdi() store them. */
void _aes(void* pb);
void _vdi(void* pb);

/* gl_apid (aes_global[2]) is -1 until appl_init. */
short aes_global[15] = {0, 0, -1};
/* These arrays are shared by all AES bindings. A call overwrites the results of the one before, so
   each binding copies its outputs out before it returns. */
short aes_control[5];
/* Sixteen words are just what mt_evnt_multi sends, the largest input here. */
short aes_intin[16];
short aes_intout[8];
void* aes_addrin[8];
void* aes_addrout[2];

/* Words 7 to 10 carry the two raster pointers of vro_cpyfm, two words each. */
static short vdi_contrl[12];
static short vdi_intin[132];
/* Room for 66 points of two words each. */
static short vdi_ptsin[132];
static short vdi_intout[140];
static short vdi_ptsout[140];

/* The caller must have stored its inputs in aes_intin and aes_addrin first. nout covers the return
   value too, so a call with two further results passes 3. */
static short aes(short op, short nin, short nout, short nai, short nao, short* global) {
  void* pb[6];
  aes_control[0] = op;
  aes_control[1] = nin;
  aes_control[2] = nout;
  aes_control[3] = nai;
  aes_control[4] = nao;
  pb[0] = aes_control;
  /* The AES keeps the application's data in this array, so a program should pass the same one from
     mt_appl_init on. */
  pb[1] = global ? global : aes_global;
  pb[2] = aes_intin;
  pb[3] = aes_intout;
  pb[4] = aes_addrin;
  pb[5] = aes_addrout;
  _aes(pb);
  return aes_intout[0];
}

/* nptsin counts points, not words, while nintin counts words. Entries 2 and 4 are left alone
   because the VDI stores its output counts there. */
static void vdi(short op, short nptsin, short nintin, short sub, short handle) {
  void* pb[5];
  vdi_contrl[0] = op;
  vdi_contrl[1] = nptsin;
  vdi_contrl[3] = nintin;
  vdi_contrl[5] = sub;
  vdi_contrl[6] = handle;
  pb[0] = vdi_contrl;
  pb[1] = vdi_intin;
  pb[2] = vdi_ptsin;
  pb[3] = vdi_intout;
  pb[4] = vdi_ptsout;
  _vdi(pb);
}

/* ---- application, events, menus ---------------------------------------- */

short mt_appl_init(short* g) { return aes(10, 0, 1, 0, 0, g); }
short mt_appl_exit(short* g) { return aes(19, 0, 1, 0, 0, g); }
short mt_evnt_keybd(short* g) { return aes(20, 0, 1, 0, 0, g); }

/* buf receives the message and needs room for eight words. */
short mt_evnt_mesag(short* buf, short* g) {
  aes_addrin[0] = buf;
  return aes(23, 0, 1, 1, 0, g);
}

short mt_evnt_timer(unsigned long ms, short* g) {
  /* The low word goes first: 70000 ms is sent as 4464 and 1, since 65536 + 4464 = 70000. */
  aes_intin[0] = (short)ms;
  aes_intin[1] = (short)(ms >> 16);
  return aes(24, 2, 1, 0, 0, g);
}

/* Waits for whichever events flags selects and returns the mask of those that occurred, possibly
   several at once. The two rectangles, the timer and the message buffer are passed even when their
   events are not selected. */
short mt_evnt_multi(short flags, short clicks, short mask, short state, short m1flag, short m1x,
                    short m1y, short m1w, short m1h, short m2flag, short m2x, short m2y, short m2w,
                    short m2h, short* buf, unsigned long ms, short* mx, short* my, short* button,
                    short* kstate, short* kreturn, short* breturn, short* g) {
  short r;
  aes_intin[0] = flags;
  aes_intin[1] = clicks;
  aes_intin[2] = mask;
  aes_intin[3] = state;
  aes_intin[4] = m1flag;
  aes_intin[5] = m1x;
  aes_intin[6] = m1y;
  aes_intin[7] = m1w;
  aes_intin[8] = m1h;
  aes_intin[9] = m2flag;
  aes_intin[10] = m2x;
  aes_intin[11] = m2y;
  aes_intin[12] = m2w;
  aes_intin[13] = m2h;
  aes_intin[14] = (short)ms;
  aes_intin[15] = (short)(ms >> 16);
  aes_addrin[0] = buf;
  r = aes(25, 16, 7, 1, 0, g);
  /* The results after the return value are optional; a null pointer skips that one. */
  if (mx) *mx = aes_intout[1];
  if (my) *my = aes_intout[2];
  if (button) *button = aes_intout[3];
  if (kstate) *kstate = aes_intout[4];
  if (kreturn) *kreturn = aes_intout[5];
  if (breturn) *breturn = aes_intout[6];
  return r;
}

short mt_menu_bar(OBJECT* tree, short show, short* g) {
  aes_intin[0] = show;
  aes_addrin[0] = tree;
  return aes(30, 1, 1, 1, 0, g);
}

/* Shared by the check, enable and title calls, which differ only in their opcode. */
static short menu_item(short op, OBJECT* tree, short item, short value, short* g) {
  aes_intin[0] = item;
  aes_intin[1] = value;
  aes_addrin[0] = tree;
  return aes(op, 2, 1, 1, 0, g);
}

short mt_menu_icheck(OBJECT* tree, short item, short check, short* g) {
  return menu_item(31, tree, item, check, g);
}
short mt_menu_ienable(OBJECT* tree, short item, short enable, short* g) {
  return menu_item(32, tree, item, enable, g);
}
short mt_menu_tnormal(OBJECT* tree, short title, short normal, short* g) {
  return menu_item(33, tree, title, normal, g);
}

short mt_menu_text(OBJECT* tree, short item, const char* text, short* g) {
  aes_intin[0] = item;
  aes_addrin[0] = tree;
  /* The cast drops const only because the address array holds plain pointers. */
  aes_addrin[1] = (void*)text;
  return aes(34, 1, 1, 2, 0, g);
}

/* ---- objects and forms ------------------------------------------------ */

short mt_objc_draw(OBJECT* tree, short start, short depth, short x, short y, short w, short h,
                   short* g) {
  aes_intin[0] = start;
  aes_intin[1] = depth;
  aes_intin[2] = x;
  aes_intin[3] = y;
  aes_intin[4] = w;
  aes_intin[5] = h;
  aes_addrin[0] = tree;
  return aes(42, 6, 1, 1, 0, g);
}

short mt_objc_find(OBJECT* tree, short start, short depth, short mx, short my, short* g) {
  aes_intin[0] = start;
  aes_intin[1] = depth;
  aes_intin[2] = mx;
  aes_intin[3] = my;
  aes_addrin[0] = tree;
  return aes(43, 4, 1, 1, 0, g);
}

/* Returns the object's position on the screen, which its own coordinates do not give, as they are
   relative to the parent. Both x and y are stored unconditionally and must not be null. */
short mt_objc_offset(OBJECT* tree, short object, short* x, short* y, short* g) {
  short r;
  aes_intin[0] = object;
  aes_addrin[0] = tree;
  r = aes(44, 1, 3, 1, 0, g);
  *x = aes_intout[1];
  *y = aes_intout[2];
  return r;
}

/* The rectangle is the clipping area for the redraw, and counts only when redraw is nonzero. */
short mt_objc_change(OBJECT* tree, short object, short resvd, short x, short y, short w, short h,
                     short newstate, short redraw, short* g) {
  aes_intin[0] = object;
  aes_intin[1] = resvd;
  aes_intin[2] = x;
  aes_intin[3] = y;
  aes_intin[4] = w;
  aes_intin[5] = h;
  aes_intin[6] = newstate;
  aes_intin[7] = redraw;
  aes_addrin[0] = tree;
  return aes(47, 8, 1, 1, 0, g);
}

/* Returns the object that ended the dialog. Bit 15 is set when a touch-exit object was
   double-clicked, so mask it off before using the result as an index. */
short mt_form_do(OBJECT* tree, short start, short* g) {
  aes_intin[0] = start;
  aes_addrin[0] = tree;
  return aes(50, 1, 1, 1, 0, g);
}

/* The first rectangle is the small one that the box grows from or shrinks to, the second the
   dialog's own area. */
short mt_form_dial(short flag, short lx, short ly, short lw, short lh, short bx, short by, short bw,
                   short bh, short* g) {
  aes_intin[0] = flag;
  aes_intin[1] = lx;
  aes_intin[2] = ly;
  aes_intin[3] = lw;
  aes_intin[4] = lh;
  aes_intin[5] = bx;
  aes_intin[6] = by;
  aes_intin[7] = bw;
  aes_intin[8] = bh;
  return aes(51, 9, 1, 0, 0, g);
}

/* The text has the form [icon][lines][buttons]. Buttons count from 1 in both defbutton and the
   result, and a defbutton of 0 means no default. */
short mt_form_alert(short defbutton, const char* text, short* g) {
  aes_intin[0] = defbutton;
  aes_addrin[0] = (void*)text;
  return aes(52, 1, 1, 1, 0, g);
}

short mt_form_center(OBJECT* tree, short* x, short* y, short* w, short* h, short* g) {
  short r;
  aes_addrin[0] = tree;
  /* No intin words are sent; the tree alone is the input, and the centred rectangle comes back
     after the status word. */
  r = aes(54, 0, 5, 1, 0, g);
  *x = aes_intout[1];
  *y = aes_intout[2];
  *w = aes_intout[3];
  *h = aes_intout[4];
  return r;
}

/* ---- graphics, windows, resources ------------------------------------- */

short mt_graf_handle(short* wchar, short* hchar, short* wbox, short* hbox, short* g) {
  /* The return value is the handle of the screen's physical workstation, which v_opnvwk expects in
     *handle on entry. */
  short r = aes(77, 0, 5, 0, 0, g);
  *wchar = aes_intout[1];
  *hchar = aes_intout[2];
  *wbox = aes_intout[3];
  *hbox = aes_intout[4];
  return r;
}

/* form matters only when number selects a user-defined shape. */
short mt_graf_mouse(short number, const MFORM* form, short* g) {
  aes_intin[0] = number;
  aes_addrin[0] = (void*)form;
  return aes(78, 1, 1, 1, 0, g);
}

/* Creating and opening take the same five words; only the first differs, the window's parts for
   one and its handle for the other. */
static short window(short op, short a, short x, short y, short w, short h, short* g) {
  aes_intin[0] = a;
  aes_intin[1] = x;
  aes_intin[2] = y;
  aes_intin[3] = w;
  aes_intin[4] = h;
  return aes(op, 5, 1, 0, 0, g);
}

/* The size given is the largest the window will have. A negative result means that no window was
   available. */
short mt_wind_create(short kind, short x, short y, short w, short h, short* g) {
  return window(100, kind, x, y, w, h, g);
}
short mt_wind_open(short handle, short x, short y, short w, short h, short* g) {
  return window(101, handle, x, y, w, h, g);
}

short mt_wind_close(short handle, short* g) {
  aes_intin[0] = handle;
  return aes(102, 1, 1, 0, 0, g);
}

/* The window must be closed before its handle is given back. */
short mt_wind_delete(short handle, short* g) {
  aes_intin[0] = handle;
  return aes(103, 1, 1, 0, 0, g);
}

/* What the four words mean depends on field: for a window's work area they are x, y, width and
   height. Null pointers skip the ones not wanted. */
short mt_wind_get(short handle, short field, short* w1, short* w2, short* w3, short* w4, short* g) {
  short r;
  aes_intin[0] = handle;
  aes_intin[1] = field;
  r = aes(104, 2, 5, 0, 0, g);
  if (w1) *w1 = aes_intout[1];
  if (w2) *w2 = aes_intout[2];
  if (w3) *w3 = aes_intout[3];
  if (w4) *w4 = aes_intout[4];
  return r;
}

/* All six words are sent whatever field needs; a field that takes an address expects it split over
   w1 and w2, high word first. */
short mt_wind_set(short handle, short field, short w1, short w2, short w3, short w4, short* g) {
  aes_intin[0] = handle;
  aes_intin[1] = field;
  aes_intin[2] = w1;
  aes_intin[3] = w2;
  aes_intin[4] = w3;
  aes_intin[5] = w4;
  return aes(105, 6, 1, 0, 0, g);
}

/* Each call that begins an update or takes the mouse must be matched by the one that ends it, or
   other programs' drawing stays locked out. */
short mt_wind_update(short mode, short* g) {
  aes_intin[0] = mode;
  return aes(107, 1, 1, 0, 0, g);
}

/* A result of 0 means the load failed. The AES notes the loaded resource in the global array, so
   mt_rsrc_gaddr and mt_rsrc_free need the same g. */
short mt_rsrc_load(const char* name, short* g) {
  aes_addrin[0] = (void*)name;
  return aes(110, 0, 1, 1, 0, g);
}

short mt_rsrc_free(short* g) { return aes(111, 0, 1, 0, 0, g); }

/* addr is the address of the caller's pointer; taking it as void* spares a cast for each pointer
   type. Check for a nonzero result before using the stored address. */
short mt_rsrc_gaddr(short type, short index, void* addr, short* g) {
  short r;
  aes_intin[0] = type;
  aes_intin[1] = index;
  r = aes(112, 2, 1, 0, 1, g);
  *(void**)addr = aes_addrout[0];
  return r;
}

/* ---- VDI ----------------------------------------------------------------- */

short v_opnvwk(short* work_in, short* handle, short* work_out) {
  /* On entry *handle is the physical handle, on return the new virtual one, or 0 on failure.
     work_out must hold 57 words: 45 from intout, then 12 from ptsout. */
  short i;
  for (i = 0; i < 11; ++i) vdi_intin[i] = work_in[i];
  vdi(100, 0, 11, 0, *handle);
  *handle = vdi_contrl[6];
  for (i = 0; i < 45; ++i) work_out[i] = vdi_intout[i];
  for (i = 0; i < 12; ++i) work_out[45 + i] = vdi_ptsout[i];
  return *handle;
}

short v_clsvwk(short handle) {
  vdi(101, 0, 0, 0, handle);
  return 0;
}

short v_clrwk(short handle) {
  vdi(3, 0, 0, 0, handle);
  return 0;
}

short v_pline(short handle, short count, short* pxy) {
  short i;
  for (i = 0; i < 2 * count && i < 132; ++i) vdi_ptsin[i] = pxy[i];
  /* count is in points, and pxy holds an x and a y for each. */
  vdi(6, count, 0, 0, handle);
  return 0;
}

short v_gtext(short handle, short x, short y, const char* text) {
  short n = 0;
  while (text[n] && n < 132) {
    /* Each character takes a whole word. The unsigned cast keeps codes above 127 positive: 0x84 is
       sent as 0x0084, not 0xFF84. */
    vdi_intin[n] = (unsigned char)text[n];
    ++n;
  }
  vdi_ptsin[0] = x;
  vdi_ptsin[1] = y;
  vdi(8, 1, n, 0, handle);
  return 0;
}

short v_bar(short handle, short* pxy) {
  short i;
  for (i = 0; i < 4; ++i) vdi_ptsin[i] = pxy[i];
  /* Filled bars share opcode 11 with other basic shapes; subfunction 1 picks the bar, given by two
     opposite corners. */
  vdi(11, 2, 0, 1, handle);
  return 0;
}

short vs_clip(short handle, short flag, short* pxy) {
  short i;
  vdi_intin[0] = flag;
  /* pxy may be null, as when clipping is switched off; zeros are sent then. */
  for (i = 0; i < 4; ++i) vdi_ptsin[i] = pxy ? pxy[i] : 0;
  vdi(129, 2, 1, 0, handle);
  return 0;
}

/* Serves calls with a single input word. For the attribute setters the result is the value the VDI
   chose, which may differ from the one asked for. */
static short vdi_set(short op, short handle, short value) {
  vdi_intin[0] = value;
  vdi(op, 0, 1, 0, handle);
  return vdi_intout[0];
}

short vswr_mode(short handle, short mode) { return vdi_set(32, handle, mode); }
short vsl_color(short handle, short color) { return vdi_set(17, handle, color); }
short vsf_interior(short handle, short style) { return vdi_set(23, handle, style); }
short vsf_color(short handle, short color) { return vdi_set(25, handle, color); }

short vro_cpyfm(short handle, short mode, short* pxy, MFDB* src, MFDB* dst) {
  short i;
  vdi_intin[0] = mode;
  /* Four points: two corners of the source area, then two of the destination. */
  for (i = 0; i < 8; ++i) vdi_ptsin[i] = pxy[i];
  *(MFDB**)&vdi_contrl[7] = src;
  *(MFDB**)&vdi_contrl[9] = dst;
  vdi(109, 4, 1, 0, handle);
  return 0;
}

/* With reset 0 the pointer appears at once, however often it was hidden; otherwise each v_hide_c
   needs its own v_show_c. */
short v_show_c(short handle, short reset) { return vdi_set(122, handle, reset); }

short v_hide_c(short handle) {
  vdi(123, 0, 0, 0, handle);
  return 0;
}

/* Flag 0 asks for the values v_opnvwk returned, 1 for the extended set. Either way work_out needs
   57 words. */
short vq_extnd(short handle, short flag, short* work_out) {
  short i;
  vdi_intin[0] = flag;
  vdi(102, 0, 1, 0, handle);
  for (i = 0; i < 45; ++i) work_out[i] = vdi_intout[i];
  for (i = 0; i < 12; ++i) work_out[45 + i] = vdi_ptsout[i];
  return 0;
}
