_f:
    move.w #32760,d0
.L1:
    cmpi.w #32767,d0
    bgt .L2
.L3:
    move.w d0,(a0)+
    addq.w #8,d0
    bra .L1
.L2:
    rts
