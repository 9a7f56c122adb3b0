/* da-zo: mt_gem.h */

#ifndef _MT_GEM_H
#define _MT_GEM_H

/* GEM AES and VDI structures and the AES calls in their reentrant form:
   every mt_ call takes the caller's AES global array last. */

typedef struct {
  short g_x;
  short g_y;
  short g_w;
  short g_h;
} GRECT;

/* Text record behind G_TEXT, G_BOXTEXT, G_FTEXT and G_FBOXTEXT objects. In te_ptmplt each
   underscore marks a place the user can fill; te_pvalid holds the character class allowed at each
   place. */
typedef struct {
  char* te_ptext;
  char* te_ptmplt;
  char* te_pvalid;
  short te_font;
  short te_fontid;
  short te_just;
  short te_color;
  short te_fontsize;
  short te_thickness;
  /* Both lengths count the closing null byte, so a buffer for 8 typed characters has te_txtlen 9. */
  short te_txtlen;
  short te_tmplen;
} TEDINFO;

/* Monochrome icon for G_ICON. Mask and data are bit images of ib_wicon by ib_hicon pixels with
   whole words per line: 32 by 32 takes 2 * 32 = 64 words each. */
typedef struct {
  short* ib_pmask;
  short* ib_pdata;
  char* ib_ptext;
  short ib_char;
  short ib_xchar;
  short ib_ychar;
  short ib_xicon;
  short ib_yicon;
  short ib_wicon;
  short ib_hicon;
  short ib_xtext;
  short ib_ytext;
  short ib_wtext;
  short ib_htext;
} ICONBLK;

typedef struct {
  short* bi_pdata;
  /* Width in bytes, not pixels, and even because lines are whole words: a 32-pixel image has bi_wb
     4. */
  short bi_wb;
  short bi_hl;
  short bi_x;
  short bi_y;
  short bi_color;
} BITBLK;

/* Named ahead of its body because the types form a circle: the parameter block points to OBJECT,
   which holds an OBSPEC, which points to USERBLK, whose callback takes the block. */
typedef struct _parmblk PARMBLK;
typedef struct {
  /* Called by the AES to draw a G_USERDEF object. The result is the set of OS_ state bits the AES
     should still draw itself; 0 means the callback drew them all. */
  short (*ub_code)(PARMBLK* pb);
  long ub_parm;
} USERBLK;

/* One 32-bit slot; nothing in it tells which member is live, so read ob_type first. The plain
   boxes G_BOX, G_IBOX and G_BOXCHAR pack character, border and colours into index instead of
   pointing anywhere. */
typedef union {
  long index;
  char* free_string;
  TEDINFO* tedinfo;
  ICONBLK* iconblk;
  BITBLK* bitblk;
  USERBLK* userblk;
} OBSPEC;

typedef struct {
  /* Links are indexes into the object array, not pointers. ob_next of the last child leads back to
     its parent, and -1 ends the root's link; ob_head and ob_tail are -1 when there are no
     children. */
  short ob_next;
  short ob_head;
  short ob_tail;
  /* Only the low byte is the G_ type; the high byte is free for the program, so mask with 0xFF
     before comparing. */
  unsigned short ob_type;
  unsigned short ob_flags;
  unsigned short ob_state;
  OBSPEC ob_spec;
  /* Relative to the parent, so moving a parent moves its whole subtree. Use mt_objc_offset for
     screen coordinates. */
  short ob_x;
  short ob_y;
  short ob_width;
  short ob_height;
} OBJECT;

struct _parmblk {
  OBJECT* pb_tree;
  short pb_obj;
  /* The two states are equal when the object is drawn as a whole and differ when only its state
     changes, which lets the callback redraw just the difference. */
  short pb_prevstate;
  short pb_currstate;
  short pb_x, pb_y, pb_w, pb_h;
  /* The clip rectangle. The callback must keep its drawing within it, or it paints over whatever
     lies outside the area being redrawn. */
  short pb_xc, pb_yc, pb_wc, pb_hc;
  /* Copy of ub_parm from the USERBLK, so one callback can serve several objects. */
  long pb_parm;
};

typedef struct {
  short mf_xhot;
  short mf_yhot;
  short mf_nplanes;
  short mf_fg;
  short mf_bg;
  /* One word per line for 16 lines. With the five words before them the two images make 37 words,
     the layout vsc_form takes as a plain short array. */
  short mf_mask[16];
  short mf_data[16];
} MFORM;

/* Describes a raster for the copy calls. A null fd_addr means the screen, and the VDI then
   supplies the other fields itself. */
typedef struct {
  void* fd_addr;
  short fd_w;
  short fd_h;
  /* Words per line in one plane, (fd_w + 15) / 16: a width of 20 gives 2. The buffer needs
     fd_wdwidth * fd_h * fd_nplanes words. */
  short fd_wdwidth;
  short fd_stand;
  short fd_nplanes;
  short fd_r1;
  short fd_r2;
  short fd_r3;
} MFDB;

/* The AES parameter block. */
typedef struct {
  /* Holds the call number and the lengths of the other arrays, from which the AES knows how much
     to read and write. */
  short* control;
  short* global;
  short* intin;
  short* intout;
  void** addrin;
  void** addrout;
} AESPB;

/* Object types. */
#define G_BOX 20
#define G_TEXT 21
#define G_BOXTEXT 22
#define G_IMAGE 23
#define G_USERDEF 24
#define G_IBOX 25
#define G_BUTTON 26
#define G_BOXCHAR 27
#define G_STRING 28
#define G_FTEXT 29
#define G_FBOXTEXT 30
#define G_ICON 31
#define G_TITLE 32
/* Colour icon; OBSPEC has no member of its own for the colour data. */
#define G_CICON 33

/* Object flags. */
#define OF_NONE 0x0000
#define OF_SELECTABLE 0x0001
#define OF_DEFAULT 0x0002
#define OF_EXIT 0x0004
#define OF_EDITABLE 0x0008
/* Selecting one such object deselects the others under the same parent, so each radio group needs
   its own parent. */
#define OF_RBUTTON 0x0010
/* Must be set on the last object of the array; the AES has no other count of the objects, and a
   walk without it runs past the end. */
#define OF_LASTOB 0x0020
/* Ends mt_form_do as soon as the mouse button goes down, without waiting for its release. */
#define OF_TOUCHEXIT 0x0040
#define OF_HIDETREE 0x0080
/* ob_spec then holds the address of the real OBSPEC, so code reading it needs one more step. */
#define OF_INDIRECT 0x0100

/* Object states. */
#define OS_NORMAL 0x0000
#define OS_SELECTED 0x0001
#define OS_CROSSED 0x0002
#define OS_CHECKED 0x0004
#define OS_DISABLED 0x0008
#define OS_OUTLINED 0x0010
#define OS_SHADOWED 0x0020

/* Events. */
#define MU_KEYBD 0x0001
/* These bits both ask mt_evnt_multi for events and come back in its result. MU_MESAG | MU_TIMER is
   0x30, and both can be set in one return, so test each bit rather than comparing the whole value. */
#define MU_BUTTON 0x0002
#define MU_M1 0x0004
#define MU_M2 0x0008
#define MU_MESAG 0x0010
#define MU_TIMER 0x0020

/* Messages. */
#define MN_SELECTED 10
/* A message is eight words: word 0 is the type. For WM_ messages word 3 is the window handle, and
   for WM_REDRAW words 4 to 7 are the rectangle to repaint. */
#define WM_REDRAW 20
#define WM_TOPPED 21
#define WM_CLOSED 22
#define WM_FULLED 23
#define WM_ARROWED 24
#define WM_HSLID 25
#define WM_VSLID 26
#define WM_SIZED 27
#define WM_MOVED 28
#define WM_NEWTOP 29
#define AC_OPEN 40
#define AC_CLOSE 41

/* Window parts, fields and update modes. */
#define NAME 0x0001
/* Parts are bits joined into the kind argument: NAME | CLOSER | MOVER is 0x000B. Pass the same
   kind to mt_wind_calc and mt_wind_create, or the computed borders will not match the window. */
#define CLOSER 0x0002
#define FULLER 0x0004
#define MOVER 0x0008
#define INFO 0x0010
#define SIZER 0x0020
#define UPARROW 0x0040
#define DNARROW 0x0080
#define VSLIDE 0x0100
#define LFARROW 0x0200
#define RTARROW 0x0400
#define HSLIDE 0x0800
/* Unlike the part bits, WF_ values are plain numbers, one per call. The text fields pass a pointer
   as two words, high word in w1 and low word in w2. */
#define WF_NAME 2
#define WF_INFO 3
#define WF_WORKXYWH 4
#define WF_CURRXYWH 5
#define WF_PREVXYWH 6
#define WF_FULLXYWH 7
/* Positions run from 0 to 1000 whatever the document size, as do the slider sizes below. */
#define WF_HSLIDE 8
#define WF_VSLIDE 9
#define WF_TOP 10
/* Starts the walk over the visible rectangles of a window and WF_NEXTXYWH continues it; a width
   and height of 0 end it. Hold BEG_UPDATE meanwhile, so the list does not change under the walk. */
#define WF_FIRSTXYWH 11
#define WF_NEXTXYWH 12
#define WF_HSLSIZE 15
#define WF_VSLSIZE 16
#define END_UPDATE 0
/* Every BEG_ call needs its END_ partner, since the calls nest and a missing one leaves other
   programs unable to draw. */
#define BEG_UPDATE 1
#define END_MCTRL 2
#define BEG_MCTRL 3

/* form_dial modes, mouse forms, resource types. */
#define FMD_START 0
#define FMD_GROW 1
#define FMD_SHRINK 2
#define FMD_FINISH 3
#define ARROW 0
#define TEXT_CRSR 1
#define BUSYBEE 2
#define POINT_HAND 3
#define FLAT_HAND 4
#define THIN_CROSS 5
#define THICK_CROSS 6
#define OUTLN_CROSS 7
#define USER_DEF 255
/* Hiding nests: two M_OFF calls need two M_ON calls before the pointer shows again. */
#define M_OFF 256
#define M_ON 257
#define R_TREE 0
#define R_OBJECT 1
#define R_TEDINFO 2
#define R_ICONBLK 3
#define R_BITBLK 4
#define R_STRING 5
#define R_FRSTR 15

/* Must precede the other AES calls: it fills the global array that they take. The result is the
   application id, or -1 on failure. */
short mt_appl_init(short* global_aes);
short mt_appl_exit(short* global_aes);
short mt_appl_read(short ap_id, short length, void* buf, short* global_aes);
short mt_appl_write(short ap_id, short length, const void* buf, short* global_aes);
/* The name is eight characters without extension, padded with spaces; the result is -1 when no
   such application runs. */
short mt_appl_find(const char* name, short* global_aes);
short mt_appl_tplay(void* mem, short num, short scale, short* global_aes);
short mt_appl_trecord(void* mem, short count, short* global_aes);
short mt_appl_getinfo(short type, short* out1, short* out2, short* out3, short* out4, short* global_aes);
short mt_evnt_keybd(short* global_aes);
short mt_evnt_button(short clicks, short mask, short state, short* mx, short* my, short* button, short* kstate, short* global_aes);
short mt_evnt_mouse(short flag, short x, short y, short w, short h, short* mx, short* my, short* button, short* kstate, short* global_aes);
/* buf must hold eight words, 16 bytes. The rest of a longer message is fetched with mt_appl_read. */
short mt_evnt_mesag(short* buf, short* global_aes);
short mt_evnt_timer(unsigned long ms, short* global_aes);
short mt_evnt_multi(short flags, short clicks, short mask, short state, short m1flag, short m1x, short m1y, short m1w, short m1h, short m2flag, short m2x, short m2y, short m2w, short m2h, short* buf, unsigned long ms, short* mx, short* my, short* button, short* kstate, short* kreturn, short* breturn, short* global_aes);
short mt_evnt_dclick(short rate, short flag, short* global_aes);
short mt_menu_bar(OBJECT* tree, short show, short* global_aes);
short mt_menu_icheck(OBJECT* tree, short item, short check, short* global_aes);
short mt_menu_ienable(OBJECT* tree, short item, short enable, short* global_aes);
/* The AES leaves a menu title highlighted after MN_SELECTED; call this with normal 1 once the
   command is done. */
short mt_menu_tnormal(OBJECT* tree, short title, short normal, short* global_aes);
short mt_menu_text(OBJECT* tree, short item, const char* text, short* global_aes);
short mt_menu_register(short ap_id, const char* text, short* global_aes);
short mt_objc_add(OBJECT* tree, short parent, short child, short* global_aes);
short mt_objc_delete(OBJECT* tree, short object, short* global_aes);
/* depth counts the levels below start: 0 draws start alone. The last four numbers are the clip
   rectangle. */
short mt_objc_draw(OBJECT* tree, short start, short depth, short x, short y, short w, short h, short* global_aes);
short mt_objc_find(OBJECT* tree, short start, short depth, short mx, short my, short* global_aes);
/* Adds up the positions of the object and its ancestors: a child at x 20 in a root at x 100 gives
   120. */
short mt_objc_offset(OBJECT* tree, short object, short* x, short* y, short* global_aes);
short mt_objc_order(OBJECT* tree, short object, short newpos, short* global_aes);
short mt_objc_edit(OBJECT* tree, short object, short c, short* idx, short kind, short* global_aes);
short mt_objc_change(OBJECT* tree, short object, short resvd, short x, short y, short w, short h, short newstate, short redraw, short* global_aes);
/* Returns the index of the object that ended the dialog, with bit 15 set on a double click, so
   mask with 0x7FFF before use. The exit button stays OS_SELECTED until the caller clears it. */
short mt_form_do(OBJECT* tree, short start, short* global_aes);
short mt_form_dial(short flag, short lx, short ly, short lw, short lh, short bx, short by, short bw, short bh, short* global_aes);
/* The text has the form [icon][lines][buttons], with | between lines and between buttons. Buttons
   count from 1, and defbutton 0 means no default. */
short mt_form_alert(short defbutton, const char* text, short* global_aes);
short mt_form_error(short code, short* global_aes);
short mt_form_center(OBJECT* tree, short* x, short* y, short* w, short* h, short* global_aes);
short mt_form_keybd(OBJECT* tree, short object, short next, short c, short* onext, short* ochar, short* global_aes);
short mt_form_button(OBJECT* tree, short object, short clicks, short* next, short* global_aes);
short mt_graf_rubberbox(short x, short y, short minw, short minh, short* lastw, short* lasth, short* global_aes);
short mt_graf_dragbox(short w, short h, short sx, short sy, short bx, short by, short bw, short bh, short* fx, short* fy, short* global_aes);
short mt_graf_movebox(short w, short h, short sx, short sy, short dx, short dy, short* global_aes);
short mt_graf_growbox(short sx, short sy, short sw, short sh, short fx, short fy, short fw, short fh, short* global_aes);
short mt_graf_shrinkbox(short fx, short fy, short fw, short fh, short sx, short sy, short sw, short sh, short* global_aes);
short mt_graf_watchbox(OBJECT* tree, short object, short instate, short outstate, short* global_aes);
short mt_graf_slidebox(OBJECT* tree, short parent, short object, short vertical, short* global_aes);
/* Returns the handle of the physical screen workstation, the one to put in *handle before
   v_opnvwk. */
short mt_graf_handle(short* wchar, short* hchar, short* wbox, short* hbox, short* global_aes);
short mt_graf_mouse(short number, const MFORM* form, short* global_aes);
short mt_graf_mkstate(short* mx, short* my, short* button, short* kstate, short* global_aes);
short mt_scrp_read(char* path, short* global_aes);
short mt_scrp_write(const char* path, short* global_aes);
/* path and file are rewritten in place, so both need room for a full result. Look at button as
   well as the return value: button is 0 after Cancel. */
short mt_fsel_input(char* path, char* file, short* button, short* global_aes);
short mt_fsel_exinput(char* path, char* file, short* button, const char* title, short* global_aes);
/* The rectangle is the largest size the window will take, and nothing is shown yet. The order is
   create, open, close, delete; a negative handle means no window was free. */
short mt_wind_create(short kind, short x, short y, short w, short h, short* global_aes);
short mt_wind_open(short handle, short x, short y, short w, short h, short* global_aes);
short mt_wind_close(short handle, short* global_aes);
short mt_wind_delete(short handle, short* global_aes);
short mt_wind_get(short handle, short field, short* w1, short* w2, short* w3, short* w4, short* global_aes);
short mt_wind_set(short handle, short field, short w1, short w2, short w3, short w4, short* global_aes);
short mt_wind_find(short mx, short my, short* global_aes);
short mt_wind_update(short mode, short* global_aes);
/* type 0 turns a work area into the outer rectangle, type 1 the reverse. */
short mt_wind_calc(short type, short kind, short x, short y, short w, short h, short* ox, short* oy, short* ow, short* oh, short* global_aes);
short mt_wind_new(short* global_aes);
short mt_rsrc_load(const char* name, short* global_aes);
short mt_rsrc_free(short* global_aes);
/* addr is the address of the caller's pointer variable, not the pointer itself; void* lets it take
   a pointer to any type. */
short mt_rsrc_gaddr(short type, short index, void* addr, short* global_aes);
short mt_rsrc_saddr(short type, short index, void* addr, short* global_aes);
/* Turns character units into pixels: low byte characters, high byte extra pixels. With 8-pixel
   characters 0x0203 becomes 3 * 8 + 2 = 26. A second call on the same object would scale it again. */
short mt_rsrc_obfix(OBJECT* tree, short object, short* global_aes);
short mt_shel_read(char* cmd, char* tail, short* global_aes);
short mt_shel_write(short doex, short isgr, short iscr, const char* cmd, const char* tail, short* global_aes);
short mt_shel_find(char* path, short* global_aes);
short mt_shel_envrn(char** value, const char* name, short* global_aes);

/* VDI calls. */
short v_opnwk(short* work_in, short* handle, short* work_out);
short v_clswk(short handle);
/* *handle goes in as the physical handle and comes back as the new virtual one, or 0 on failure.
   work_in has 11 words and work_out needs 57. */
short v_opnvwk(short* work_in, short* handle, short* work_out);
short v_clsvwk(short handle);
short v_clrwk(short handle);
short v_updwk(short handle);
short v_pline(short handle, short count, short* pxy);
short v_pmarker(short handle, short count, short* pxy);
short v_gtext(short handle, short x, short y, const char* text);
short v_fillarea(short handle, short count, short* pxy);
short v_bar(short handle, short* pxy);
short v_circle(short handle, short x, short y, short radius);
short v_ellipse(short handle, short x, short y, short xr, short yr);
/* Angles are tenths of a degree, counterclockwise from the right: 900 is straight up. */
short v_arc(short handle, short x, short y, short r, short begang, short endang);
short v_pieslice(short handle, short x, short y, short r, short begang, short endang);
short v_rbox(short handle, short* pxy);
short v_rfbox(short handle, short* pxy);
short vr_recfl(short handle, short* pxy);
short vs_clip(short handle, short flag, short* pxy);
short vswr_mode(short handle, short mode);
short vs_color(short handle, short index, short* rgb);
short vsl_type(short handle, short style);
short vsl_width(short handle, short width);
short vsl_color(short handle, short color);
short vsm_type(short handle, short symbol);
short vsm_height(short handle, short height);
short vsm_color(short handle, short color);
short vst_height(short handle, short height, short* wchar, short* hchar, short* wcell, short* hcell);
short vst_point(short handle, short point, short* wchar, short* hchar, short* wcell, short* hcell);
short vst_rotation(short handle, short angle);
short vst_font(short handle, short font);
short vst_color(short handle, short color);
short vst_effects(short handle, short effect);
short vst_alignment(short handle, short hin, short vin, short* hout, short* vout);
short vsf_interior(short handle, short style);
short vsf_style(short handle, short index);
short vsf_color(short handle, short color);
short vsf_perimeter(short handle, short flag);
/* pxy holds eight values, two source corners and then two destination corners, both inclusive: a
   width of 16 from x 0 ends at 15. */
short vro_cpyfm(short handle, short mode, short* pxy, MFDB* src, MFDB* dst);
short vrt_cpyfm(short handle, short mode, short* pxy, MFDB* src, MFDB* dst, short* colors);
short vr_trnfm(short handle, MFDB* src, MFDB* dst);
short v_get_pixel(short handle, short x, short y, short* pel, short* index);
short vsc_form(short handle, short* form);
short v_show_c(short handle, short reset);
short v_hide_c(short handle);
short vq_mouse(short handle, short* status, short* x, short* y);
short vq_key_s(short handle, short* state);
short vq_extnd(short handle, short flag, short* work_out);
short vq_color(short handle, short index, short flag, short* rgb);
short vqt_attributes(short handle, short* attrib);
/* Fills eight words, the x and y of the four corners of the text box. */
short vqt_extent(short handle, const char* text, short* extent);
short vst_load_fonts(short handle, short select);
short vst_unload_fonts(short handle, short select);
short v_enter_cur(short handle);
short v_exit_cur(short handle);
short vs_curtext(short handle, const char* text);

#endif
