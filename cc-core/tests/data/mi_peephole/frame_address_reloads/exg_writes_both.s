_f:
    move.l -8(a5),a0
    exg a0,a1
    move.l -8(a5),a0
    move.l (a0),d0
    rts
