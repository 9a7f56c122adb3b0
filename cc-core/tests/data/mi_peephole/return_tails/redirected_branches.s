_f:
    tst.l d0
    beq .bb2
    cmp.l d1,d0
    beq .bb2
    moveq #1,d0
    movem.l (sp)+,d2-d3
    unlk a5
    rts
.bb4:
    moveq #3,d0
    bra .bb5
.bb2:
    moveq #1,d0
    movem.l (sp)+,d2-d3
    unlk a5
    rts
.bb5:
    moveq #4,d0
    rts
