;; live_out 1
_f:
    move.l d0,d1
    addq.l #1,d1
    move.l d1,d0
    moveq #0,d1
    rts
