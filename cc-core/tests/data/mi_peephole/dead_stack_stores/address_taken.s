_f:
    move.l d0,(a7)
    lea 4(a7),a0
    move.l d1,(a7)
    rts
