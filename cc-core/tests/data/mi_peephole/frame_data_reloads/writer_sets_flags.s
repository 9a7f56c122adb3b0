;; live_out 1
_f:
    move.l -8(a5),d3
    move.l -8(a5),d3
    beq .bb2
    move.l d3,d0
    rts
.bb2:
    moveq #0,d0
    rts
