/* da-zo: mt_gemx.h */

#ifndef _MT_GEMX_H
#define _MT_GEMX_H

/* Extended AES dialogs (window dialogs, list boxes, font and file
   selectors) and their mt_ prototypes. */
#include <mt_gem.h>

/* Opaque handles. DIALOG is already a void*, so the DIALOG* used below is a pointer to a pointer
   in C terms; pass it back unchanged and never dereference it. */
typedef void* DIALOG;
typedef void* LIST_BOX;
typedef void* FNT_DIALOG;
typedef void* PRN_DIALOG;
typedef void* XFSL_DIALOG;

/* Called for clicked objects and, with a negative obj, for dialog events such as opening or
   closing. A result of 0 asks for the dialog to be closed, so a handler that does nothing must
   still return 1. */
typedef short (*HNDL_OBJ)(DIALOG* dialog, void* events, short obj, short clicks, void* data);

/* Only builds the dialog. mt_wdlg_open shows it, mt_wdlg_evnt must then see every event, and
   mt_wdlg_close comes before mt_wdlg_delete. The tree must outlive the dialog. */
DIALOG* mt_wdlg_create(HNDL_OBJ handler, OBJECT* tree, void* user_data, short code, void* data,
                       short flags, short* global_aes);
short mt_wdlg_open(DIALOG* dialog, char* title, short kind, short x, short y, short code,
                   void* data, short* global_aes);
short mt_wdlg_close(DIALOG* dialog, short* x, short* y, short* global_aes);
short mt_wdlg_delete(DIALOG* dialog, short* global_aes);
short mt_wdlg_get_tree(DIALOG* dialog, OBJECT** tree, GRECT* r, short* global_aes);
short mt_wdlg_get_edit(DIALOG* dialog, short* cursor, short* global_aes);
void* mt_wdlg_get_udata(DIALOG* dialog, short* global_aes);
short mt_wdlg_get_handle(DIALOG* dialog, short* global_aes);
short mt_wdlg_set_edit(DIALOG* dialog, short obj, short* global_aes);
short mt_wdlg_set_tree(DIALOG* dialog, OBJECT* tree, short* global_aes);
short mt_wdlg_set_size(DIALOG* dialog, GRECT* size, short* global_aes);
short mt_wdlg_redraw(DIALOG* dialog, GRECT* rect, short obj, short depth, short* global_aes);
/* events is the program's filled event record. A result of 0 means the dialog is finished and the
   caller should close it. */
short mt_wdlg_evnt(DIALOG* dialog, void* events, short* global_aes);
FNT_DIALOG* mt_fnts_create(short vdi_handle, short no_fonts, short font_flags, short dialog_flags,
                           char* sample, char* opt_button, short* global_aes);
short mt_fnts_delete(FNT_DIALOG* dialog, short vdi_handle, short* global_aes);
/* Sizes and ratios are 16.16 fixed point: 10 points is 10 * 65536 = 655360. */
short mt_fnts_do(FNT_DIALOG* dialog, short button_flags, long id_in, long pt_in, long ratio_in,
                 short* check_boxes, long* id, long* pt, long* ratio, short* global_aes);
LIST_BOX* mt_lbox_create(OBJECT* tree, void* select, void* set, void* items, short visible_a,
                         short first_a, short* ctrl_objs, short* objs, short flags,
                         short pause_a, void* user_data, DIALOG* dialog, short visible_b,
                         short first_b, short entries_b, short pause_b, short* global_aes);
short mt_lbox_delete(LIST_BOX* box, short* global_aes);
short mt_lbox_do(LIST_BOX* box, short obj, short* global_aes);
/* Opens the selector in a window of its own, while mt_fslx_do runs it as a modal dialog. path and
   fname are updated in place within the given lengths. */
void* mt_fslx_open(char* title, short x, short y, short* handle, char* path, short pathlen,
                   char* fname, short fnamelen, char* patterns, void* filter, char* paths,
                   short sort_mode, short flags, short* global_aes);
short mt_fslx_close(void* fsd, short* global_aes);
void* mt_fslx_do(char* title, char* path, short pathlen, char* fname, short fnamelen,
                 char* patterns, void* filter, char* paths, short* sort_mode, short flags,
                 short* button, short* nfiles, char** pattern, short* global_aes);

#endif
