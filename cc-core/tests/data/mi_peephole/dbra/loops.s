_f:
    moveq #10,d2
.bb1:
    move.l d0,(a0)+
    subq.l #1,d2
    bne .bb1
    rts
_g:
    move.l #200,d2
.bb2:
    move.l d0,(a0)+
    subq.l #1,d2
    tst.l d2
    bne .bb2
    move.l #65536,d3
.bb3:
    clr.b (a0)+
    subq.l #1,d3
    beq .bb4
    bra .bb3
.bb4:
    rts
