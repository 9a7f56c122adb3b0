_f:
    move.l -8(a5),a0
    move.l -12(a5),a2
    bsr _g
    move.l -8(a5),a0
    move.l -12(a5),a2
    move.l (a0),d0
    add.l (a2),d0
    rts
