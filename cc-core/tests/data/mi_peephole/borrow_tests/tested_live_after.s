;; live_out 1
_f:
.bb1:
    add.l (a0)+,d2
    move.l d0,d1
    subq.l #1,d0
    tst.l d1
    bne .bb1
    move.l d1,d0
    rts
