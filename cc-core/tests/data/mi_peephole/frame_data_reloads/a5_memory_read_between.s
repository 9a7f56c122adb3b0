;; live_out 1
_f:
    move.l -8(a5),d3
    add.l -12(a5),d0
    move.l -8(a5),d3
    add.l d3,d0
    rts
