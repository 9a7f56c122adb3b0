;; live_out 1
_f:
    move.l d0,-8(a5)
    exg d0,d1
    move.l -8(a5),d0
    add.l d1,d0
    rts
