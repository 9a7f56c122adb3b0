;; live_out 2
_f:
    moveq #5,d0
    move.l d0,-8(a5)
    move.l -8(a5),d1
    rts
