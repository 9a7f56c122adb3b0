;; live_out 1
_f:
    move.l d2,d0
    add.l d0,d0
    move.l d0,d2
    move.w d2,d0
    lsl.w #2,d0
    rts
