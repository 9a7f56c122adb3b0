;; live_out 1
;; widths 3
_clear_kept:
    moveq #0,d1
    move.b (a0),d1
    add.l d1,d2
    move.l d2,d0
    rts
_clear_dead:
    moveq #0,d1
    move.b (a0),d1
    move.b d1,(a1)
    rts
_call_argument:
    moveq #0,d0
    move.w (a0),d0
    jsr _g
    rts
