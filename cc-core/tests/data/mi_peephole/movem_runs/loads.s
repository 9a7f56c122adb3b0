;; live_out 1
;; widths 3
_renumbered:
    move.l (a0),d3
    move.l 4(a0),d1
    move.l d3,(a1)
    move.l d1,4(a1)
    rts
_load_run:
    move.l (a0),d1
    move.l 4(a0),d2
    move.l 8(a0),a1
    add.l d2,d1
    move.l d1,(a1)
    rts
_load_run_flags_read:
    move.l 4(a0),d1
    move.l 8(a0),d2
    beq .bb3
    add.l d2,d1
.bb3:
    move.l d1,d0
    rts
_word_loads:
    move.w (a0),d0
    move.w 2(a0),d1
    add.w d1,d0
    rts
_base_loaded:
    move.l (a0),d0
    move.l 4(a0),a0
    add.l (a0),d0
    rts
