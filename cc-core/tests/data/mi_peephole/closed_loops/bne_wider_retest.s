;; live_out 1
_f:
    moveq #0,d1
    move.l d0,d2
    tst.w d2
    beq .Lx
.L5:
    add.l (a0)+,d1
    subq.l #1,d2
    tst.l d2
    bne .L5
.Lx:
    move.l d1,d0
    rts
