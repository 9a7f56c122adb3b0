_f:
    move.b 4(a0),d0
    tst.b d0
    sne d0
    move.w (a1)+,d1
    cmpi.w #7,d1
    seq d1
    move.b (a0,d2.l),d2
    tst.b d2
    sne d2
    move.b (a0,d3.l),d2
    tst.b d2
    sne d2
    move.b $9000.w,d4
    tst.b d4
    sne d4
    move.b $1000.w,d4
    tst.b d4
    sne d4
    move.w _x,d5
    tst.w d5
    sgt d5
    move.b 2(a0),d6
    tst.w d6
    sne d6
    move.b 2(a0),d7
    tst.b d7
    sne d6
    move.b 3(a0),d7
    tst.b d7
.bb1:
    seq d7
    rts
