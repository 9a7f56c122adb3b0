;; live_out 1
_f:
.bb1:
    add.w (a0)+,d2
    move.l d0,d1
    subq.l #1,d0
    tst.w d1
    bne .bb1
.bb2:
    move.l d0,d1
    subq.l #1,d3
    tst.l d1
    bne .bb2
.bb3:
    move.l d0,d1
    subq.l #1,d0
    tst.l d1
    bmi .bb3
    move.l d2,d0
    rts
