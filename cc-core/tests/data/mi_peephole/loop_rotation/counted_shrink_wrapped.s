_f:
    tst.l d0
    beq .L9
.Lprologue__f:
    movem.l d4-d5,-(sp)
    moveq #0,d5
.L1:
    cmpi.l #200,d5
    bge .L2
.L3:
    move.l d5,(a2)+
    bsr _g
    addq.l #1,d5
    bra .L1
.L2:
    movem.l (sp)+,d4-d5
.L9:
    rts
