_f:
    moveq #0,d0
.L1:
    cmpi.l #10,d0
    bge .L2
.L3:
    tst.l (a0)+
    beq .L4
    addq.l #1,d0
.L4:
    addq.l #1,d2
    bra .L1
.L2:
    rts
