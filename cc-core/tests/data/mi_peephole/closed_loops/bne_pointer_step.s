;; live_out 1
_f:
    moveq #0,d1
    moveq #0,d2
    move.w (a1),d2
    tst.l d2
    beq .Lx
.L5:
    add.l (a0),d1
    subq.l #1,d2
    addq.l #4,a0
    tst.l d2
    bne .L5
.Lx:
    move.l d1,d0
    rts
