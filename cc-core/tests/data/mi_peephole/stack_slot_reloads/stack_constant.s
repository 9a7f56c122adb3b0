;; live_out 8
_f:
    moveq #0,d2
    move.l d2,4(a7)
    moveq #1,d2
    move.l 4(a7),d3
    rts
