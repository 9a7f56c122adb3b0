;; live_out 1
_f:
.bb2:
    add.l (a1)+,d2
    addx.l d3,d4
    subq.l #1,d0
    bcc .bb2
    move.l d2,d0
    rts
