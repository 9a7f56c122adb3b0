_f:
    moveq #0,d0
.L1:
    cmpi.l #20,d0
    bhi .L2
.L3:
    move.l d0,(a0)+
    addq.l #4,d0
    bra .L1
.L2:
    rts
