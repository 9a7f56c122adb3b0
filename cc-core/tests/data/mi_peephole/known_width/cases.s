_f:
    moveq #0,d1
    move.b (a0),d1
    tst.l d1
    beq .bb1
    cmpi.l #300,d1
    bhi .bb1
    cmpi.l #20,d1
    bcs .bb1
    cmpi.l #20,d1
    blt .bb1
    tst.l d1
    bmi .bb1
    move.b (a1),d2
    ext.w d2
    ext.l d2
    cmpi.l #-2,d2
    blt .bb1
    cmpi.l #-200,d2
    bgt .bb1
    cmpi.l #-40000,d2
    bgt .bb1
    cmpi.l #2,d2
    bhi .bb1
    rts
.bb1:
    moveq #0,d0
    rts
