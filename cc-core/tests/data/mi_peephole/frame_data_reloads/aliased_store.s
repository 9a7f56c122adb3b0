;; live_out 1
_f:
    lea -8(a5),a0
    move.l d3,-8(a5)
    move.l d1,(a0)
    move.l -8(a5),d3
    move.l d3,d0
    rts
