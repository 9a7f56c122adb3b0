_f:
    moveq #100,d0
.L1:
    cmpi.l #1,d0
    blt .L2
.L3:
    move.l d0,(a0)+
    subq.l #1,d0
    bra .L1
.L2:
    rts
