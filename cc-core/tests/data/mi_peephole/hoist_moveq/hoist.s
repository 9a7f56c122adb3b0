_f:
    add.l d2,d0
    moveq #0,d1
    tst.l d0
    beq .L1
    add.l d1,d0
    moveq #0,d1
    tst.l d0
    beq .L1
    and.w d3,d0
    moveq #1,d4
    tst.l d0
    beq .L1
    move.w d3,d0
    moveq #1,d4
    tst.w d0
    rts
.L1:
    moveq #0,d0
    rts
