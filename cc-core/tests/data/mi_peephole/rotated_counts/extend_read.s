;; live_out 1
_f:
    tst.l d1
    beq .bb3
.bb2:
    add.l (a0)+,d2
    subq.l #1,d1
    bne .bb2
.bb3:
    addx.l d3,d4
    move.l d2,d0
    rts
