;; live_out 1
_f:
    moveq #0,d1
    moveq #0,d2
    move.w (a1),d2
    tst.w d2
    beq .Lx
.L5:
    add.l (a0)+,d1
    subq.w #1,d2
    bne .L5
.Lx:
    move.l d1,d0
    rts
