_f:
    move.l a0,a1
    move.l a1,a0
    move.l (a0),d0
    move.l a3,a1
    lea 8(a2),a1
    move.l a3,a4
    lea 8(a4),a4
    move.l (a4),d1
    move.l a2,a1
    exg a1,a3
    move.l a2,a1
    move.l (a1),d2
    rts
