/* da-zo: gemx.h */

#ifndef _GEMX_H
#define _GEMX_H

/* The extended dialog calls in their plain form, mapped onto the mt_
   forms with the program's AES global array. */
#include <gem.h>
#include <mt_gemx.h>

/* A dialog is created, opened, fed with events through wdlg_evnt, closed and finally deleted; the
   pointer from this call identifies it in the others. Fetch events with evnt_multi first, as
   wdlg_evnt works on an event already received. */
#define wdlg_create(h, t, u, c, d, f) mt_wdlg_create(h, t, u, c, d, f, aes_global)
#define wdlg_open(d, t, k, x, y, c, data) mt_wdlg_open(d, t, k, x, y, c, data, aes_global)
#define wdlg_close(d, x, y) mt_wdlg_close(d, x, y, aes_global)
#define wdlg_delete(d) mt_wdlg_delete(d, aes_global)
#define wdlg_get_tree(d, t, r) mt_wdlg_get_tree(d, t, r, aes_global)
#define wdlg_get_edit(d, c) mt_wdlg_get_edit(d, c, aes_global)
#define wdlg_get_udata(d) mt_wdlg_get_udata(d, aes_global)
#define wdlg_get_handle(d) mt_wdlg_get_handle(d, aes_global)
#define wdlg_set_edit(d, o) mt_wdlg_set_edit(d, o, aes_global)
#define wdlg_set_tree(d, t) mt_wdlg_set_tree(d, t, aes_global)
#define wdlg_set_size(d, s) mt_wdlg_set_size(d, s, aes_global)
#define wdlg_redraw(d, r, o, dp) mt_wdlg_redraw(d, r, o, dp, aes_global)
#define wdlg_evnt(d, e) mt_wdlg_evnt(d, e, aes_global)
/* The result is the handle for fnts_delete, which has to be called to release the font selector's
   memory. */
#define fnts_create(v, n, ff, df, s, o) mt_fnts_create(v, n, ff, df, s, o, aes_global)
#define fnts_delete(d, v) mt_fnts_delete(d, v, aes_global)
/* Frees the list box structure, so its pointer must not reach lbox_do afterwards. */
#define lbox_delete(b) mt_lbox_delete(b, aes_global)
#define lbox_do(b, o) mt_lbox_do(b, o, aes_global)
#define fslx_close(f) mt_fslx_close(f, aes_global)

#endif
