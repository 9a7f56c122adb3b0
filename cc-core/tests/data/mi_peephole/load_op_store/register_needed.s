_f:
    move.l (a0,d2.l),d2
    addq.l #1,d2
    move.l d2,(a0,d2.l)
    move.l (a0),d2
    addq.l #1,d2
    move.l d2,(a0)
    move.l d2,d0
    move.l (a0),d1
    addq.l #1,d1
    move.l d1,(a0)
    rts
