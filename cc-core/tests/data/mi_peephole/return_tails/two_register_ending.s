_f:
    tst.l d0
    beq .bb2
    bne .bb3
    moveq #0,d0
    movem.l (sp)+,d2-d3
    unlk a5
    rts
.bb2:
    moveq #1,d0
    movem.l (sp)+,d2-d3
    unlk a5
    rts
.bb3:
    moveq #2,d0
    movem.l (sp)+,d2-d3
    unlk a5
    rts
