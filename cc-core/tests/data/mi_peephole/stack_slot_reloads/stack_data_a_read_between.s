;; live_out 1
_f:
    move.l 8(a7),d3
    add.l 12(a7),d0
    move.l 8(a7),d3
    add.l d3,d0
    rts
