_f:
    move.l d0,d1
    tst.l d1
    sne d2
    add.l d2,d1
    tst.l d1
    seq d2
    add.l d2,d1
    cmpi.l #0,d1
    slt d2
    moveq #5,d0
    tst.b d0
    bne .bb1
    move.w d0,d1
    tst.l d1
    bne .bb1
    rts
.bb1:
    rts
