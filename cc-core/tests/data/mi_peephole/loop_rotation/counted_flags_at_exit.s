_f:
    moveq #0,d0
.L1:
    cmpi.l #10,d0
    bge .L2
.L3:
    move.l d0,(a0)+
    addq.l #1,d0
    bra .L1
.L2:
    slt d0
    rts
