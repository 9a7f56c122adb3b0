;; live_out 1
_f:
    move.l -8(a5),d3
    move.l d4,-8(a5)
    move.l -8(a5),d5
    add.l d5,d3
    move.l d3,d0
    rts
