;; live_out 1
_f:
    move.l d0,d1
    move.l 0(a0,d1.l),d1
    move.l d1,d0
    rts
