;; live_out 1
_f:
.bb1:
    add.w (a0)+,d2
    move.l d0,d1
    subq.w #1,d0
    tst.w d1
    bne .bb1
    move.l d2,d0
    rts
