;; live_out 1
_f:
    move.l d0,d1
    move.l d1,d0
    moveq #3,d1
    add.l d1,d0
    rts
