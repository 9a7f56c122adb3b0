_f:
    move.b (a0),d1
    moveq #0,d2
    move.b d1,d2
    moveq #1,d1
    add.l d1,d2
    move.l d2,d0
    rts
