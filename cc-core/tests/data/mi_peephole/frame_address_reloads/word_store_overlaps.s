_f:
    move.l -8(a5),a0
    move.w d0,-6(a5)
    move.l -8(a5),a0
    move.l (a0),d0
    rts
