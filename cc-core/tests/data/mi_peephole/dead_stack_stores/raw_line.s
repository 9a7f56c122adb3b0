_f:
    move.l d0,(a7)
    movea.l d2,a0
    move.l d1,(a7)
    rts
