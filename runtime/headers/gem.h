/* da-zo: gem.h */

#ifndef _GEM_H
#define _GEM_H

/* GEM AES and VDI bindings over the AES global array: each AES call is its
   mt_ form with the program's own global array. */
#include <mt_gem.h>

/* Shared by the bindings below, which pass it as their last argument. The AES fills in its first
   words during appl_init and uses the array to recognise the application, so it must stay in place
   and intact until appl_exit. */
extern short aes_global[15];
extern short aes_control[];
extern short aes_intin[];
extern short aes_intout[];
extern void* aes_addrin[];
extern void* aes_addrout[];
#define _GemParBlk aes_global
/* Holds the application id once appl_init has run. It is the id that other programs address with
   appl_write. */
#define gl_apid (aes_global[2])
#define gl_ap_version (aes_global[0])

/* Has to come before the other AES calls, since it registers the program and fills aes_global. A
   result of -1 means that registration failed. As these are function-like macros, a program
   function with one of these names would be rewritten as well. */
#define appl_init() mt_appl_init(aes_global)
#define appl_exit() mt_appl_exit(aes_global)
#define appl_read(ap_id, length, buf) mt_appl_read(ap_id, length, buf, aes_global)
/* The length is in bytes. A standard message is eight words, so 16 is passed, and the receiver
   gets it through evnt_mesag. */
#define appl_write(ap_id, length, buf) mt_appl_write(ap_id, length, buf, aes_global)
/* The name must be exactly eight characters, padded with blanks and without an extension. The
   result is negative if no such application runs. */
#define appl_find(name) mt_appl_find(name, aes_global)
#define appl_tplay(mem, num, scale) mt_appl_tplay(mem, num, scale, aes_global)
#define appl_trecord(mem, count) mt_appl_trecord(mem, count, aes_global)
#define appl_getinfo(type, out1, out2, out3, out4) mt_appl_getinfo(type, out1, out2, out3, out4, aes_global)
#define evnt_keybd() mt_evnt_keybd(aes_global)
#define evnt_button(clicks, mask, state, mx, my, button, kstate) mt_evnt_button(clicks, mask, state, mx, my, button, kstate, aes_global)
#define evnt_mouse(flag, x, y, w, h, mx, my, button, kstate) mt_evnt_mouse(flag, x, y, w, h, mx, my, button, kstate, aes_global)
/* The buffer must hold eight words (16 bytes); word 0 receives the message type. */
#define evnt_mesag(buf) mt_evnt_mesag(buf, aes_global)
#define evnt_timer(ms) mt_evnt_timer(ms, aes_global)
/* Waits for several event kinds at once. The result is a bit mask, and more than one bit can be
   set, so test each bit rather than comparing the whole value. Parameters for events not named in
   flags are ignored by the AES. */
#define evnt_multi(flags, clicks, mask, state, m1flag, m1x, m1y, m1w, m1h, m2flag, m2x, m2y, m2w, m2h, buf, ms, mx, my, button, kstate, kreturn, breturn) mt_evnt_multi(flags, clicks, mask, state, m1flag, m1x, m1y, m1w, m1h, m2flag, m2x, m2y, m2w, m2h, buf, ms, mx, my, button, kstate, kreturn, breturn, aes_global)
#define evnt_dclick(rate, flag) mt_evnt_dclick(rate, flag, aes_global)
#define menu_bar(tree, show) mt_menu_bar(tree, show, aes_global)
#define menu_icheck(tree, item, check) mt_menu_icheck(tree, item, check, aes_global)
#define menu_ienable(tree, item, enable) mt_menu_ienable(tree, item, enable, aes_global)
#define menu_tnormal(tree, title, normal) mt_menu_tnormal(tree, title, normal, aes_global)
/* The AES copies the text over the old string in the tree, so it must not be longer than the
   string already there. */
#define menu_text(tree, item, text) mt_menu_text(tree, item, text, aes_global)
#define menu_register(ap_id, text) mt_menu_register(ap_id, text, aes_global)
#define objc_add(tree, parent, child) mt_objc_add(tree, parent, child, aes_global)
#define objc_delete(tree, object) mt_objc_delete(tree, object, aes_global)
/* The last four values are a clipping rectangle in screen coordinates. Within a window, draw once
   for each visible rectangle, or other windows get overwritten. */
#define objc_draw(tree, start, depth, x, y, w, h) mt_objc_draw(tree, start, depth, x, y, w, h, aes_global)
#define objc_find(tree, start, depth, mx, my) mt_objc_find(tree, start, depth, mx, my, aes_global)
/* Object positions are relative to their parent; this adds them up to the root and yields screen
   coordinates. */
#define objc_offset(tree, object, x, y) mt_objc_offset(tree, object, x, y, aes_global)
#define objc_order(tree, object, newpos) mt_objc_order(tree, object, newpos, aes_global)
#define objc_edit(tree, object, c, idx, kind) mt_objc_edit(tree, object, c, idx, kind, aes_global)
#define objc_change(tree, object, resvd, x, y, w, h, newstate, redraw) mt_objc_change(tree, object, resvd, x, y, w, h, newstate, redraw, aes_global)
/* The returned object number has bit 15 set when a touchexit object was double-clicked, so mask
   with 0x7FFF before using it as an index. */
#define form_do(tree, start) mt_form_do(tree, start, aes_global)
/* Called in pairs around a dialog: first to reserve the screen area, at the end to release it,
   which makes the AES send redraw messages for what was covered. */
#define form_dial(flag, lx, ly, lw, lh, bx, by, bw, bh) mt_form_dial(flag, lx, ly, lw, lh, bx, by, bw, bh, aes_global)
/* The text has the form [icon][lines][buttons], such as "[1][Disk full][OK]". The result is the
   number of the chosen button, from 1; a defbutton of 0 means no default. */
#define form_alert(defbutton, text) mt_form_alert(defbutton, text, aes_global)
#define form_error(code) mt_form_error(code, aes_global)
#define form_center(tree, x, y, w, h) mt_form_center(tree, x, y, w, h, aes_global)
#define form_keybd(tree, object, next, c, onext, ochar) mt_form_keybd(tree, object, next, c, onext, ochar, aes_global)
#define form_button(tree, object, clicks, next) mt_form_button(tree, object, clicks, next, aes_global)
#define graf_rubberbox(x, y, minw, minh, lastw, lasth) mt_graf_rubberbox(x, y, minw, minh, lastw, lasth, aes_global)
#define graf_dragbox(w, h, sx, sy, bx, by, bw, bh, fx, fy) mt_graf_dragbox(w, h, sx, sy, bx, by, bw, bh, fx, fy, aes_global)
#define graf_movebox(w, h, sx, sy, dx, dy) mt_graf_movebox(w, h, sx, sy, dx, dy, aes_global)
#define graf_growbox(sx, sy, sw, sh, fx, fy, fw, fh) mt_graf_growbox(sx, sy, sw, sh, fx, fy, fw, fh, aes_global)
#define graf_shrinkbox(fx, fy, fw, fh, sx, sy, sw, sh) mt_graf_shrinkbox(fx, fy, fw, fh, sx, sy, sw, sh, aes_global)
#define graf_watchbox(tree, object, instate, outstate) mt_graf_watchbox(tree, object, instate, outstate, aes_global)
#define graf_slidebox(tree, parent, object, vertical) mt_graf_slidebox(tree, parent, object, vertical, aes_global)
#define graf_handle(wchar, hchar, wbox, hbox) mt_graf_handle(wchar, hchar, wbox, hbox, aes_global)
#define graf_mouse(number, form) mt_graf_mouse(number, form, aes_global)
#define graf_mkstate(mx, my, button, kstate) mt_graf_mkstate(mx, my, button, kstate, aes_global)
#define scrp_read(path) mt_scrp_read(path, aes_global)
#define scrp_write(path) mt_scrp_write(path, aes_global)
/* Path and file are both input and output: the AES writes the selection back into them, so they
   must be writable and large enough for any selection. */
#define fsel_input(path, file, button) mt_fsel_input(path, file, button, aes_global)
#define fsel_exinput(path, file, button, title) mt_fsel_exinput(path, file, button, title, aes_global)
/* Windows go through wind_create, wind_open, wind_close and wind_delete in that order. Creating
   one only reserves a handle, and a negative result means none was free. */
#define wind_create(kind, x, y, w, h) mt_wind_create(kind, x, y, w, h, aes_global)
#define wind_open(handle, x, y, w, h) mt_wind_open(handle, x, y, w, h, aes_global)
#define wind_close(handle) mt_wind_close(handle, aes_global)
#define wind_delete(handle) mt_wind_delete(handle, aes_global)
/* The four results come back through pointers, while wind_set takes its four words by value. */
#define wind_get(handle, field, w1, w2, w3, w4) mt_wind_get(handle, field, w1, w2, w3, w4, aes_global)
#define wind_set(handle, field, w1, w2, w3, w4) mt_wind_set(handle, field, w1, w2, w3, w4, aes_global)
#define wind_find(mx, my) mt_wind_find(mx, my, aes_global)
/* Begin and end calls must balance. Redrawing without the lock lets menus or other windows move
   under the output. */
#define wind_update(mode) mt_wind_update(mode, aes_global)
#define wind_calc(type, kind, x, y, w, h, ox, oy, ow, oh) mt_wind_calc(type, kind, x, y, w, h, ox, oy, ow, oh, aes_global)
#define wind_new() mt_wind_new(aes_global)
/* Returns 0 on failure. Tree addresses from rsrc_gaddr become valid only after this and stop being
   valid at rsrc_free. */
#define rsrc_load(name) mt_rsrc_load(name, aes_global)
#define rsrc_free() mt_rsrc_free(aes_global)
#define rsrc_gaddr(type, index, addr) mt_rsrc_gaddr(type, index, addr, aes_global)
#define rsrc_saddr(type, index, addr) mt_rsrc_saddr(type, index, addr, aes_global)
#define rsrc_obfix(tree, object) mt_rsrc_obfix(tree, object, aes_global)
#define shel_read(cmd, tail) mt_shel_read(cmd, tail, aes_global)
#define shel_write(doex, isgr, iscr, cmd, tail) mt_shel_write(doex, isgr, iscr, cmd, tail, aes_global)
#define shel_find(path) mt_shel_find(path, aes_global)
/* The name includes the equals sign, as in "PATH=". */
#define shel_envrn(value, name) mt_shel_envrn(value, name, aes_global)

#endif
