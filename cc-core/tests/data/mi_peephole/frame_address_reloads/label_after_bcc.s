_f:
    move.l -8(a5),a0
    tst.l d1
    beq .bb7
.bb3:
    move.l -8(a5),a0
    move.l (a0),d0
.bb7:
    rts
