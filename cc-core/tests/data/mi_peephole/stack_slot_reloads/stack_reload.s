_f:
    move.l 4(a7),a0
    move.l (a0),d0
    move.l 4(a7),a0
    add.l (a0),d0
    rts
