_f:
    cmp.l d1,d0
    bhi .L3
    cmp.l d1,d0
    beq .L4
    move.w (a0),d2
    bne .L2
    tst.w d2
    bmi .L2
    move.w (a0),d2
    bne .L2
    tst.l d2
    bmi .L2
    moveq #5,d0
    bmi .L1
    tst.b d0
    beq .L1
    move.w (a0)+,d2
    bne .L2
    tst.w d2
    beq .L1
.L1:
.L2:
.L3:
.L4:
    rts
