_f:
    lea _tab,a0
    move.l (a0),d0
    lea _tab,a0
    move.l 4(a0),d1
    addq.l #4,a0
    lea _tab,a0
    lea _tab+8,a1
    lea 4(a1),a2
    move.l (a2),d2
    lea _tab+12,a2
    move.l (a2),d3
    rts
