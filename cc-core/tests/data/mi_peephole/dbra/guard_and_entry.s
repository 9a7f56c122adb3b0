_f:
    moveq #8,d2
    tst.l d2
    beq .bb9
.bb1:
    move.l d0,(a0)+
    subq.l #1,d2
    bne .bb1
.bb9:
    rts
_g:
    moveq #5,d3
    tst.l d3
    bne .bb11
    rts
.bb11:
    move.l d0,(a0)+
    subq.l #1,d3
    bne .bb11
    rts
_h:
    moveq #5,d3
    tst.l d3
    beq .bb21
    rts
.bb21:
    move.l d0,(a0)+
    subq.l #1,d3
    bne .bb21
    rts
