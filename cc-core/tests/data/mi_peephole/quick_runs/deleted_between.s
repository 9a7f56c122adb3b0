_f:
    subq.l #4,d0
    move.l a2,a2
    subq.l #4,d0
    rts
