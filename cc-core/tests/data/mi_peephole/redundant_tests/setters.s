_f:
    move.l d0,d1
    tst.l d1
    beq .bb1
    add.l d2,d1
    tst.l d1
    bcs .bb1
    add.l d2,d1
    tst.l d1
    beq .bb1
    and.l d3,d1
    tst.l d1
    bgt .bb1
    rts
.bb1:
    moveq #1,d0
    rts
