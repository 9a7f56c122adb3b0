_f:
    move.l (a0),d2
    addq.l #1,d2
    move.l d2,(a0)
    move.l d5,d2
    move.b 4(a0),d3
    add.b d1,d3
    move.b d3,4(a0)
    movem.l (sp)+,d2-d3
    rts
