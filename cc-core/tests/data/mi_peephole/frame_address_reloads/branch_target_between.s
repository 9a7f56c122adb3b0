_f:
    move.l -8(a5),a0
    tst.l d1
    beq .bb3
    moveq #1,d2
.bb3:
    move.l -8(a5),a0
    move.l (a0),d0
    rts
