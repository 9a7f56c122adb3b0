_f:
    move.l -8(a5),a0
    move.l -8(a5),a1
    move.l (a1),d0
    rts
