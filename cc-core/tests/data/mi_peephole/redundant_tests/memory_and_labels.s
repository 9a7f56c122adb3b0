_f:
    move.l d0,(a0)
    tst.l (a0)
    beq .bb1
    move.l d0,(a0)+
    tst.l (a0)
    beq .bb1
    move.l d0,d1
.bb2:
    tst.l d1
    beq .bb1
    move.l (a1),d3
    move.l d1,(a2)
    tst.l d3
    beq .bb1
    rts
.bb1:
    rts
