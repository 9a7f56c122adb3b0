_f:
    move.l a2,-4(a5)
    move.l -4(a5),a3
    move.l (a3),d0
    rts
