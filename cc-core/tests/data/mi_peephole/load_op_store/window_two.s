_f:
    move.l (a0),d0
    move.l d0,d2
    sub.l d1,d2
    move.l d2,(a0)
    moveq #0,d0
    move.l (a1),d0
    move.l d0,d3
    or.l d0,d3
    move.l d3,(a1)
    moveq #0,d0
    rts
