_f:
    moveq #1,d0
    move.b d0,-4(a5)
    moveq #2,d0
    move.b d0,-3(a5)
    movem.l (sp)+,d2/a5
    rts
