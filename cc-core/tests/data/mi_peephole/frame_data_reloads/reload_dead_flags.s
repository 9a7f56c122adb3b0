;; live_out 1
_f:
    move.l d3,-8(a5)
    addq.l #1,d1
    move.l -8(a5),d3
    add.l d3,d1
    move.l d1,d0
    rts
