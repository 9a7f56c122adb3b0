;; live_out 1
_f:
    move.l d3,-8(a5)
    bsr _g
    move.l -8(a5),d3
    add.l d3,d0
    rts
