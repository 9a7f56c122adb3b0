;; live_out 2
_f:
    moveq #5,d2
    move.l d2,-8(a5)
    moveq #7,d2
    bsr _g
    move.l -8(a5),d1
    rts
