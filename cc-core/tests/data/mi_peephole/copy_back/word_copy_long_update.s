;; live_out 1
_f:
    move.w d0,d1
    add.l d2,d1
    move.w d1,d0
    rts
