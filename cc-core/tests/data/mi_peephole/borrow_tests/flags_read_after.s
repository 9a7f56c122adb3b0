;; live_out 1
_f:
.bb1:
    add.l (a0)+,d2
    move.l d0,d1
    subq.l #1,d0
    tst.l d1
    bne .bb1
    bge .bb2
    moveq #1,d2
.bb2:
    move.l d2,d0
    rts
