;; live_out 1
_f:
    moveq #4,d0
.bb1:
    clr.l (a0)+
    subq.l #1,d0
    bne .bb1
    rts
_g:
    moveq #4,d2
.bb2:
    clr.l (a0)+
    tst.l (a1)
    beq .bb3
    subq.l #1,d2
    bne .bb2
    rts
.bb3:
    move.l d2,d0
    rts
