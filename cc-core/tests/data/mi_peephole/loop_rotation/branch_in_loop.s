_f:
    moveq #0,d0
.L1:
    cmpi.l #10,d0
    bge .L2
.L3:
    addq.l #1,d0
    tst.l d1
    bne .L1
    addq.l #1,d0
    bra .L1
.L2:
    rts
