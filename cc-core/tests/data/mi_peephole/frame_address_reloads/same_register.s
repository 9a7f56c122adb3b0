_f:
    move.l -8(a5),a0
    move.l (a0),d0
    move.l -8(a5),a0
    move.l 4(a0),d1
    rts
