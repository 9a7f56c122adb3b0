;; live_out 2
_f:
    move.l #1000,d0
    move.l d0,-8(a5)
    moveq #7,d0
    move.l -8(a5),d1
    rts
