;; live_out 1
_f:
    move.l d3,-8(a5)
    move.l d1,d4
    move.l -8(a5),d3
    beq .bb2
    moveq #1,d0
    rts
.bb2:
    moveq #0,d0
    rts
