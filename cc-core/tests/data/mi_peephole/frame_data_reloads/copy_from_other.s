;; live_out 1
_f:
    move.l -8(a5),d3
    move.l -8(a5),d4
    add.l d4,d3
    move.l d3,d0
    rts
